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

-- One notification per statement that changes a table, on the channel of
-- its group, sent only while a watch listens for the topic: a watch
-- (DALWatchOpen) holds the advisory locks (1903520311, bit * 16 + 0..15)
-- shared for as long as its session lives. The trigger's WHEN first gives the
-- transaction its id (so that a watch that begins to listen meanwhile waits
-- for it), then tries the writer's own lock of the sixteen (by its process
-- id) exclusively and gives it back at once: taken means no watch listens,
-- and the trigger does not fire. PostgreSQL serializes the commits of
-- transactions that notified, so a write that no watch waits for pays for
-- this look only. The condition is written out in each trigger, as a
-- function in it would be parsed again at every statement. The trigger runs
-- before the statement's rows are locked, so it does not lengthen their
-- locks. PostgreSQL delivers the notification at COMMIT (nothing on
-- ROLLBACK) and folds repeats of one channel within a transaction into one.
CREATE FUNCTION quellor_notify_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify(TG_ARGV[0], '');
    RETURN NULL;
END
$$;

CREATE TRIGGER screen_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON screen_info
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 1024 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 1024 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_panel');
CREATE TRIGGER event_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON event_info
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 1024 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 1024 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_panel');
CREATE TRIGGER action_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON action_info
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 1024 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 1024 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_panel');

INSERT INTO schema_version (version, description) VALUES (1, 'release 1.1.0 schema');
INSERT INTO schema_version (version, description) VALUES (2, 'version table and change notifications');
