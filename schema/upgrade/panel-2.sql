-- lcd_db: schema version 1 (release 1.1.0) to 2.
--
-- Adds the version table, the registry of watches and the change
-- notifications. Applied by
-- `quellorctl migrate`, which runs this file inside one transaction under
-- the migration's advisory lock; the file has no BEGIN or COMMIT of its own.

CREATE TABLE schema_version (
    version      integer PRIMARY KEY,
    applied_time timestamp NOT NULL DEFAULT now(),
    description  text NOT NULL
);

-- The watches (DALWatchOpen) that listen, by server process: a change
-- notifies only when a watch listens for its topic, since PostgreSQL
-- serializes the commits of transactions that notified. A watch registers
-- with quellor_watch_register and removes itself when it closes; the row of
-- a watch that died stays until the next registration and only costs
-- notifications nobody reads.
CREATE TABLE quellor_watcher (
    pid           integer PRIMARY KEY,
    topics        integer NOT NULL,
    register_time timestamp NOT NULL DEFAULT now()
);

-- Registers the calling session's watch for `p_topics` (the library's topic
-- bits) and removes the rows of server processes that have ended.
CREATE FUNCTION quellor_watch_register(p_topics integer) RETURNS void LANGUAGE sql AS $$
    DELETE FROM quellor_watcher WHERE pid NOT IN (SELECT a.pid FROM pg_stat_activity a);
    INSERT INTO quellor_watcher (pid, topics) VALUES (pg_backend_pid(), p_topics)
        ON CONFLICT (pid) DO UPDATE SET topics = EXCLUDED.topics, register_time = now();
$$;

-- Whether a watch listens for the topic bit. It first makes sure that the
-- writing transaction has its id, so that a watch registering meanwhile waits
-- for it (see DALWatchOpen) whenever this look finds no watch yet; the look
-- itself is the function's second statement, with a snapshot of its own.
CREATE FUNCTION quellor_watched(p_topic integer) RETURNS boolean LANGUAGE sql VOLATILE AS $$
    SELECT pg_current_xact_id();
    SELECT EXISTS (SELECT 1 FROM quellor_watcher WHERE topics & p_topic <> 0);
$$;

-- One notification per statement that changes a table, on the channel of
-- its group, sent only when a watch listens (the triggers' WHEN): without
-- one, a write pays for the look alone. The trigger runs before the
-- statement's rows are locked, so it does not lengthen their locks.
-- PostgreSQL delivers the notification at COMMIT (nothing on ROLLBACK) and
-- folds repeats of one channel within a transaction into one.
CREATE FUNCTION quellor_notify_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify(TG_ARGV[0], '');
    RETURN NULL;
END
$$;

CREATE TRIGGER screen_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON screen_info
    FOR EACH STATEMENT WHEN (quellor_watched(64)) EXECUTE FUNCTION quellor_notify_change('quellor_panel');
CREATE TRIGGER event_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON event_info
    FOR EACH STATEMENT WHEN (quellor_watched(64)) EXECUTE FUNCTION quellor_notify_change('quellor_panel');
CREATE TRIGGER action_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON action_info
    FOR EACH STATEMENT WHEN (quellor_watched(64)) EXECUTE FUNCTION quellor_notify_change('quellor_panel');

INSERT INTO schema_version (version, description) VALUES (1, 'release 1.1.0 schema');
INSERT INTO schema_version (version, description) VALUES (2, 'version table and change notifications');
