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

CREATE TRIGGER publish_job_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON publish_job
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 16 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 16 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_jobs');
CREATE TRIGGER basic_job_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON basic_job
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 16 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 16 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_jobs');
CREATE TRIGGER disk_image_files_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON disk_image_files
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 16 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 16 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_jobs');
CREATE TRIGGER label_files_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON label_files
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 16 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 16 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_jobs');
CREATE TRIGGER disk_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON disk
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 32 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 32 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_discs');
CREATE TRIGGER users_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON users
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 64 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 64 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_users');
CREATE TRIGGER settings_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON settings
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 128 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 128 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_settings');
CREATE TRIGGER device_status_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON device_status
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 256 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 256 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_status');
CREATE TRIGGER hindrance_factor_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON hindrance_factor
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 256 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 256 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_status');
CREATE TRIGGER maintenance_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON maintenance
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 256 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 256 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_status');
CREATE TRIGGER logs_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON logs
    FOR EACH STATEMENT WHEN (pg_current_xact_id() IS NOT NULL AND NOT (
        pg_try_advisory_lock(1903520311, 512 + pg_backend_pid() % 16) AND
        pg_advisory_unlock(1903520311, 512 + pg_backend_pid() % 16)))
    EXECUTE FUNCTION quellor_notify_change('quellor_log');

INSERT INTO schema_version (version, description) VALUES (1, 'release 1.1.0 schema');
INSERT INTO schema_version (version, description) VALUES (2, 'version table and change notifications');
