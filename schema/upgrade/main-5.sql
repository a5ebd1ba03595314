-- quellor_db: schema version 4 to 5.
--
-- The change notifications' triggers look for a watch through a flag
-- function each instead of two advisory-lock calls per statement, so that a
-- write no watch waits for costs next to nothing more than without the
-- triggers. Applied by `quellorctl migrate` in one transaction; the file
-- has no BEGIN or COMMIT of its own. Nothing here changes a row of the
-- existing tables. A watch open while this runs keeps being woken (the
-- trigger function notifies while its session holds its locks); its flags
-- are raised by the refresh at the end.

-- One notification per statement that changes a table, on the channel of
-- its group, sent only while a watch listens for the topic. PostgreSQL
-- serializes the commits of transactions that notified, so a write that no
-- watch waits for must not notify, and its look for a watch must cost next to
-- nothing: each trigger's WHEN calls its topic's flag function, a PL/pgSQL
-- function of one RETURN that each session keeps compiled, so the call takes
-- no lock and reads no table. quellor_watch_refresh() rewrites the flags: a watch
-- (DALWatchOpen) raises its topics' flags after taking its advisory locks
-- (1903520311, bit * 16 + 0..15, shared, held for as long as its session
-- lives) and then waits for the transactions in progress to end (they may
-- have looked before the flag was raised); DALWatchClose lowers the flags no
-- other watch needs. A watch whose session ended without closing leaves its
-- flags raised until the next refresh: quellor_notify_change() therefore
-- notifies only while some session holds the topic's locks, trying the
-- writer's own slot of the sixteen (by its process id) exclusively and giving
-- it back at once. The triggers run before the statement's rows are locked,
-- so they do not lengthen their locks. PostgreSQL delivers the notification
-- at COMMIT (nothing on ROLLBACK) and folds repeats of one channel within a
-- transaction into one.
CREATE OR REPLACE FUNCTION quellor_notify_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    -- TG_ARGV: the channel, the topic's bit.
    IF NOT (pg_try_advisory_lock(1903520311, TG_ARGV[1]::integer * 16 + pg_backend_pid() % 16) AND
            pg_advisory_unlock(1903520311, TG_ARGV[1]::integer * 16 + pg_backend_pid() % 16)) THEN
        PERFORM pg_notify(TG_ARGV[0], '');
    END IF;
    RETURN NULL;
END
$$;

-- The flags: true while a watch listens for the topic. Only
-- quellor_watch_refresh() rewrites them.
CREATE FUNCTION quellor_watching_jobs() RETURNS boolean LANGUAGE plpgsql STABLE AS 'BEGIN RETURN false; END';
CREATE FUNCTION quellor_watching_discs() RETURNS boolean LANGUAGE plpgsql STABLE AS 'BEGIN RETURN false; END';
CREATE FUNCTION quellor_watching_users() RETURNS boolean LANGUAGE plpgsql STABLE AS 'BEGIN RETURN false; END';
CREATE FUNCTION quellor_watching_settings() RETURNS boolean LANGUAGE plpgsql STABLE AS 'BEGIN RETURN false; END';
CREATE FUNCTION quellor_watching_status() RETURNS boolean LANGUAGE plpgsql STABLE AS 'BEGIN RETURN false; END';
CREATE FUNCTION quellor_watching_log() RETURNS boolean LANGUAGE plpgsql STABLE AS 'BEGIN RETURN false; END';

-- Sets each flag to whether a session holds its topic's first advisory lock
-- (a watch holds all sixteen). One refresh at a time, as two that rewrote one
-- function at once would fail. It runs as the schema's owner, who owns the
-- flags, so that any role that may connect can open a watch; its caller
-- chooses nothing, it only makes the flags say what pg_locks says.
CREATE FUNCTION quellor_watch_refresh() RETURNS void LANGUAGE plpgsql SECURITY DEFINER
    SET search_path FROM CURRENT AS $$
DECLARE
    flag record;
BEGIN
    PERFORM pg_catalog.pg_advisory_xact_lock(1903520311, 0);
    FOR flag IN
        SELECT t.name,
               EXISTS (SELECT 1 FROM pg_catalog.pg_locks l
                       WHERE l.locktype = 'advisory' AND l.granted AND l.database = d.oid
                         AND l.classid = 1903520311 AND l.objid = t.bit * 16 AND l.objsubid = 2) AS listening,
               (SELECT p.prosrc = 'BEGIN RETURN true; END' FROM pg_catalog.pg_proc p
                WHERE p.oid = pg_catalog.to_regprocedure(t.name || '()')) AS raised
        FROM (VALUES (1, 'quellor_watching_jobs'),
                    (2, 'quellor_watching_discs'),
                    (4, 'quellor_watching_users'),
                    (8, 'quellor_watching_settings'),
                    (16, 'quellor_watching_status'),
                    (32, 'quellor_watching_log')) AS t(bit, name),
             pg_catalog.pg_database d
        WHERE d.datname = pg_catalog.current_database()
    LOOP
        IF flag.listening <> flag.raised THEN
            EXECUTE pg_catalog.format(
                'CREATE OR REPLACE FUNCTION %I.%I() RETURNS boolean LANGUAGE plpgsql STABLE AS %L',
                pg_catalog.current_schema(), flag.name,
                CASE WHEN flag.listening THEN 'BEGIN RETURN true; END' ELSE 'BEGIN RETURN false; END' END);
        END IF;
    END LOOP;
END
$$;

CREATE OR REPLACE TRIGGER publish_job_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON publish_job
    FOR EACH STATEMENT WHEN (quellor_watching_jobs())
    EXECUTE FUNCTION quellor_notify_change('quellor_jobs', '1');
CREATE OR REPLACE TRIGGER basic_job_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON basic_job
    FOR EACH STATEMENT WHEN (quellor_watching_jobs())
    EXECUTE FUNCTION quellor_notify_change('quellor_jobs', '1');
CREATE OR REPLACE TRIGGER disk_image_files_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON disk_image_files
    FOR EACH STATEMENT WHEN (quellor_watching_jobs())
    EXECUTE FUNCTION quellor_notify_change('quellor_jobs', '1');
CREATE OR REPLACE TRIGGER label_files_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON label_files
    FOR EACH STATEMENT WHEN (quellor_watching_jobs())
    EXECUTE FUNCTION quellor_notify_change('quellor_jobs', '1');
CREATE OR REPLACE TRIGGER disk_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON disk
    FOR EACH STATEMENT WHEN (quellor_watching_discs())
    EXECUTE FUNCTION quellor_notify_change('quellor_discs', '2');
CREATE OR REPLACE TRIGGER users_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON users
    FOR EACH STATEMENT WHEN (quellor_watching_users())
    EXECUTE FUNCTION quellor_notify_change('quellor_users', '4');
CREATE OR REPLACE TRIGGER settings_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON settings
    FOR EACH STATEMENT WHEN (quellor_watching_settings())
    EXECUTE FUNCTION quellor_notify_change('quellor_settings', '8');
CREATE OR REPLACE TRIGGER device_status_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON device_status
    FOR EACH STATEMENT WHEN (quellor_watching_status())
    EXECUTE FUNCTION quellor_notify_change('quellor_status', '16');
CREATE OR REPLACE TRIGGER hindrance_factor_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON hindrance_factor
    FOR EACH STATEMENT WHEN (quellor_watching_status())
    EXECUTE FUNCTION quellor_notify_change('quellor_status', '16');
CREATE OR REPLACE TRIGGER maintenance_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON maintenance
    FOR EACH STATEMENT WHEN (quellor_watching_status())
    EXECUTE FUNCTION quellor_notify_change('quellor_status', '16');
CREATE OR REPLACE TRIGGER logs_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON logs
    FOR EACH STATEMENT WHEN (quellor_watching_log())
    EXECUTE FUNCTION quellor_notify_change('quellor_log', '32');

-- The watches open now.
SELECT quellor_watch_refresh();

INSERT INTO schema_version (version, description) VALUES (5, 'change notifications looked for through flag functions');
