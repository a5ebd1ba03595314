-- quellor_db: schema version 1 (release 1.1.0) to 2.
--
-- Adds the version table and the change notifications. Applied by
-- `quellorctl migrate`, which runs this file inside one transaction under
-- the migration's advisory lock; the file has no BEGIN or COMMIT of its own.
-- Nothing here touches a row of the existing tables.

CREATE TABLE schema_version (
    version      integer PRIMARY KEY,
    applied_time timestamp NOT NULL DEFAULT now(),
    description  text NOT NULL
);

-- One notification per statement that changes a table, on the channel of
-- its group; PostgreSQL delivers it at COMMIT (nothing on ROLLBACK) and
-- folds repeats of one channel within a transaction into one.
CREATE FUNCTION quellor_notify_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify(TG_ARGV[0], '');
    RETURN NULL;
END
$$;

CREATE TRIGGER publish_job_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON publish_job
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_jobs');
CREATE TRIGGER basic_job_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON basic_job
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_jobs');
CREATE TRIGGER disk_image_files_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON disk_image_files
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_jobs');
CREATE TRIGGER label_files_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON label_files
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_jobs');
CREATE TRIGGER disk_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON disk
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_discs');
CREATE TRIGGER users_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON users
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_users');
CREATE TRIGGER settings_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON settings
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_settings');
CREATE TRIGGER device_status_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON device_status
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_status');
CREATE TRIGGER hindrance_factor_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON hindrance_factor
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_status');
CREATE TRIGGER maintenance_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON maintenance
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_status');
CREATE TRIGGER logs_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON logs
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_notify_change('quellor_log');

INSERT INTO schema_version (version, description) VALUES (1, 'release 1.1.0 schema');
INSERT INTO schema_version (version, description) VALUES (2, 'version table and change notifications');
