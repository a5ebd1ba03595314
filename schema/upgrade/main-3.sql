-- quellor_db: schema version 2 to 3.
--
-- Fits the indexes to the lists and counts of a history that has grown for
-- years, and keeps the two history counts in a table of their own (see
-- schema/README.md). Applied by `quellorctl migrate` in one transaction; the
-- file has no BEGIN or COMMIT of its own. The indexes are built while the
-- transaction holds the tables' write locks: on a large history this takes
-- a while (about 10 s for a million jobs), during which writers wait.
-- Nothing here changes a row of the existing tables.

-- The status index gains the id, so lists by status come in id order.
DROP INDEX publish_job_status_idx;
CREATE INDEX publish_job_status_idx        ON publish_job (publish_status, publish_job_id);
CREATE INDEX publish_job_receiving_id_idx  ON publish_job (publish_job_id) WHERE flg_publish_ready = 0;
CREATE INDEX publish_job_queue_idx         ON publish_job (publish_ready_time, publish_job_id)
    WHERE publish_status = 4 AND flg_publish_ready = 1;
CREATE INDEX publish_job_history_idx       ON publish_job (published_time, publish_job_id)
    WHERE publish_status = 7 AND flg_delete = 0;
CREATE INDEX publish_job_republished_idx   ON publish_job (publish_job_id) WHERE flg_republished = 1;
CREATE INDEX basic_job_republishable_idx ON basic_job (basic_job_id) WHERE flg_republishable_job = 1;
CREATE INDEX basic_job_republish_pending_idx ON basic_job (basic_job_id)
    WHERE flg_republishable_job IN (11, 12, 13);
CREATE INDEX users_authority1_idx ON users (user_id) WHERE flg_delete = 0 AND (authority & 1) = 1;

-- ---------------------------------------------------------------------------
-- Counts of the job history, kept by the schema
-- ---------------------------------------------------------------------------

-- The two counts of DB_Job::GetJobHistoryCount that grow with the history,
-- kept so that reading them costs the same whatever the history holds:
--   group 0: publish_job rows with publish_status 7 and flg_delete 0;
--   group 1: basic_job rows with flg_republishable_job 0 and flg_delete 0.
-- Each count is the sum of its slots. A change adds to the slot of its own
-- server process (pg_backend_pid() % 16) in the same transaction, so
-- concurrent writers rarely wait for one another's slot, and a transaction
-- always uses one slot of a count.
CREATE TABLE job_history_count (
    count_group           integer NOT NULL,                 -- 0 or 1, as above
    slot                  integer NOT NULL,                 -- 0 .. 15
    n                     bigint  NOT NULL DEFAULT 0,
    CONSTRAINT job_history_count_pkey PRIMARY KEY (count_group, slot)
);

CREATE FUNCTION quellor_history_count_add(p_group integer, p_delta bigint)
RETURNS void
LANGUAGE sql
VOLATILE
AS $$
    UPDATE job_history_count SET n = n + p_delta
     WHERE count_group = p_group AND slot = pg_backend_pid() % 16;
$$;

-- Rebuilds both counts from the tables (after loading rows with the
-- triggers disabled, for example). Takes the tables' write locks so that no
-- change slips between the count and the reset.
CREATE FUNCTION quellor_history_recount()
RETURNS void
LANGUAGE plpgsql
VOLATILE
AS $$
BEGIN
    LOCK TABLE publish_job, basic_job IN SHARE MODE;
    UPDATE job_history_count SET n = 0;
    UPDATE job_history_count
       SET n = (SELECT count(*) FROM publish_job WHERE publish_status = 7 AND flg_delete = 0)
     WHERE count_group = 0 AND slot = 0;
    UPDATE job_history_count
       SET n = (SELECT count(*) FROM basic_job WHERE flg_republishable_job = 0 AND flg_delete = 0)
     WHERE count_group = 1 AND slot = 0;
END;
$$;

-- Inserts and deletes are counted once per statement from its transition
-- table (a purge of a thousand jobs adds once); TG_ARGV[0] is the group.
CREATE FUNCTION quellor_history_count_rows()
RETURNS trigger
LANGUAGE plpgsql
AS $$
DECLARE
    d bigint;
BEGIN
    IF TG_TABLE_NAME = 'publish_job' THEN
        SELECT count(*) INTO d FROM changed WHERE publish_status = 7 AND flg_delete = 0;
    ELSE
        SELECT count(*) INTO d FROM changed WHERE flg_republishable_job = 0 AND flg_delete = 0;
    END IF;
    IF d <> 0 THEN
        PERFORM quellor_history_count_add(TG_ARGV[0]::integer, CASE WHEN TG_OP = 'DELETE' THEN -d ELSE d END);
    END IF;
    RETURN NULL;
END;
$$;

-- An update that moves one row into or out of its group (the trigger's WHEN
-- lets only those through, so other updates cost nothing here).
CREATE FUNCTION quellor_history_count_row()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF TG_TABLE_NAME = 'publish_job' THEN
        PERFORM quellor_history_count_add(0,
            CASE WHEN NEW.publish_status = 7 AND NEW.flg_delete = 0 THEN 1 ELSE -1 END);
    ELSE
        PERFORM quellor_history_count_add(1,
            CASE WHEN NEW.flg_republishable_job = 0 AND NEW.flg_delete = 0 THEN 1 ELSE -1 END);
    END IF;
    RETURN NULL;
END;
$$;

CREATE FUNCTION quellor_history_count_truncate()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    UPDATE job_history_count SET n = 0 WHERE count_group = TG_ARGV[0]::integer;
    RETURN NULL;
END;
$$;

CREATE TRIGGER publish_job_count_insert AFTER INSERT ON publish_job
    REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION quellor_history_count_rows(0);
CREATE TRIGGER publish_job_count_delete AFTER DELETE ON publish_job
    REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION quellor_history_count_rows(0);
CREATE TRIGGER publish_job_count_update AFTER UPDATE OF publish_status, flg_delete ON publish_job
    FOR EACH ROW
    WHEN ((OLD.publish_status = 7 AND OLD.flg_delete = 0) IS DISTINCT FROM
          (NEW.publish_status = 7 AND NEW.flg_delete = 0))
    EXECUTE FUNCTION quellor_history_count_row();
CREATE TRIGGER publish_job_count_truncate AFTER TRUNCATE ON publish_job
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_history_count_truncate(0);

CREATE TRIGGER basic_job_count_insert AFTER INSERT ON basic_job
    REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION quellor_history_count_rows(1);
CREATE TRIGGER basic_job_count_delete AFTER DELETE ON basic_job
    REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION quellor_history_count_rows(1);
CREATE TRIGGER basic_job_count_update AFTER UPDATE OF flg_republishable_job, flg_delete ON basic_job
    FOR EACH ROW
    WHEN ((OLD.flg_republishable_job = 0 AND OLD.flg_delete = 0) IS DISTINCT FROM
          (NEW.flg_republishable_job = 0 AND NEW.flg_delete = 0))
    EXECUTE FUNCTION quellor_history_count_row();
CREATE TRIGGER basic_job_count_truncate AFTER TRUNCATE ON basic_job
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_history_count_truncate(1);

INSERT INTO job_history_count (count_group, slot)
SELECT g, s FROM generate_series(0, 1) g, generate_series(0, 15) s;

-- The submitter's login name looked up per row, so that a list of a few jobs
-- does not read the whole user table to join it (the same rows and columns).
CREATE OR REPLACE VIEW view_job_detail AS
SELECT p.publish_job_id,                         --  0
       p.publish_status,                         --  1
       p.status_factor,                          --  2
       p.publish_count,                          --  3
       p.publish_success_count,                  --  4
       b.publisher_name,                         --  5
       (SELECT u.login_name FROM users u WHERE u.user_id = p.publisher_id)
                AS publisher_login_name,         --  6 looked up per row: a list of a few jobs never reads all users
       b.job_type,                               --  7
       b.load_stacker,                           --  8
       b.eject_stacker,                          --  9
       p.process_time,                           -- 10
       p.publish_error_count,                    -- 11
       b.job_name,                               -- 12
       p.publish_result,                         -- 13
       p.ext_result,                             -- 14
       b.print_mode,                             -- 15
       b.job_id,                                 -- 16
       b.publish_mode,                           -- 17
       p.publish_out_count,                      -- 18
       p.flg_delete,                             -- 19
       p.published_time,                         -- 20
       p.flg_publish_ready,                      -- 21
       p.publish_ready_time,                     -- 22
       b.flg_republishable_job,                  -- 23
       p.flg_republished,                        -- 24
       p.basic_job_id,                           -- 25
       p.publisher_id,                           -- 26
       p.create_time,                            -- 27
       p.update_time,                            -- 28
       p.job_operation,                          -- 29
       b.flg_delete AS flg_delete_basic_job,     -- 30 1: the description's files are discarded
       b.title,                                  -- 31
       b.publication_id                          -- 32
  FROM publish_job p
  LEFT JOIN basic_job b ON b.basic_job_id = p.basic_job_id;

-- The counts of the rows already there.
SELECT quellor_history_recount();

INSERT INTO schema_version (version, description) VALUES (3, 'indexes of the lists, kept history counts');
