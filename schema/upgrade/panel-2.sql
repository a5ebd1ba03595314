-- lcd_db: schema version 1 (release 1.1.0) to 2.
--
-- Adds the version table and the change notifications. Applied by
-- `quellorctl migrate`, which runs this file inside one transaction under
-- the migration's advisory lock; the file has no BEGIN or COMMIT of its own.

CREATE TABLE schema_version (
    version      integer PRIMARY KEY,
    applied_time timestamp NOT NULL DEFAULT now(),
    description  text NOT NULL
);

-- One notification per statement that changes a table (delivered at COMMIT).
CREATE FUNCTION quellor_notify_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify(TG_ARGV[0], '');
    RETURN NULL;
END
$$;

CREATE TRIGGER screen_info_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON screen_info
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_panel');
CREATE TRIGGER event_info_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON event_info
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_panel');
CREATE TRIGGER action_info_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON action_info
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_panel');

INSERT INTO schema_version (version, description) VALUES (1, 'release 1.1.0 schema');
INSERT INTO schema_version (version, description) VALUES (2, 'version table and change notifications');
