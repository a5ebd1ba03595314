-- quellor_db: schema version 3 to 4.
--
-- Keeps the republishable jobs in a table of their own, ordered by one
-- index, so that a page of them costs the same however many there are (see
-- schema/README.md). Applied by `quellorctl migrate` in one transaction; the
-- file has no BEGIN or COMMIT of its own. Filling the table reads the
-- history once while the transaction holds the job tables' write locks (a
-- few seconds for a million jobs). Nothing here changes a row of the
-- existing tables.

-- ---------------------------------------------------------------------------
-- The republishable jobs, kept by the schema
-- ---------------------------------------------------------------------------

-- One row per publish job that may be republished: in the history
-- (publish_status 7, flg_delete 0) and either republished itself
-- (flg_republished 1) or described by a basic_job row with
-- flg_republishable_job 1. published_time is the publish job's. The
-- triggers below keep it in the changing transaction; nothing else writes it.
CREATE TABLE job_republishable (
    publish_job_id        integer NOT NULL,
    published_time        timestamp,
    CONSTRAINT job_republishable_pkey PRIMARY KEY (publish_job_id)
);
CREATE INDEX job_republishable_order_idx ON job_republishable (published_time, publish_job_id);

-- Rebuilds the set from the tables (after loading rows with the triggers
-- disabled, for example). Takes the tables' write locks so that no change
-- slips between the reading and the filling.
CREATE FUNCTION quellor_republishable_rebuild()
RETURNS void
LANGUAGE plpgsql
VOLATILE
AS $$
BEGIN
    LOCK TABLE publish_job, basic_job IN SHARE MODE;
    TRUNCATE job_republishable;
    INSERT INTO job_republishable (publish_job_id, published_time)
    SELECT p.publish_job_id, p.published_time
      FROM publish_job p
     WHERE p.publish_status = 7 AND p.flg_delete = 0
       AND (p.flg_republished = 1
            OR EXISTS (SELECT 1 FROM basic_job b
                        WHERE b.basic_job_id = p.basic_job_id AND b.flg_republishable_job = 1));
END;
$$;

-- Whether a publish job belongs to the set is decided from its own row and
-- its description's flag. A change of the flag (basic_job's triggers) and a
-- change of one of its jobs (publish_job's) would each miss the other's
-- uncommitted half, so both hold the description's row lock while they
-- decide: the UPDATE or DELETE of basic_job holds it already, and
-- publish_job's triggers take it (FOR NO KEY UPDATE, in id order; FOR SHARE
-- for new rows), then read again. Whichever waited sees the other's commit.

-- Rows inserted into the history (seldom: jobs start in the queue).
CREATE FUNCTION quellor_republishable_insert_jobs()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM changed WHERE publish_status = 7 AND flg_delete = 0) THEN
        RETURN NULL;
    END IF;
    INSERT INTO job_republishable (publish_job_id, published_time)
    SELECT c.publish_job_id, c.published_time
      FROM (SELECT * FROM changed WHERE publish_status = 7 AND flg_delete = 0 ORDER BY basic_job_id) c
      LEFT JOIN LATERAL (SELECT b.flg_republishable_job FROM basic_job b
                          WHERE b.basic_job_id = c.basic_job_id AND c.flg_republished <> 1 FOR SHARE) d ON true
     WHERE c.flg_republished = 1 OR d.flg_republishable_job = 1;
    RETURN NULL;
END;
$$;

-- Rows deleted from the history (a job removed, the purge).
CREATE FUNCTION quellor_republishable_delete_jobs()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM changed WHERE publish_status = 7 AND flg_delete = 0) THEN
        RETURN NULL;
    END IF;
    PERFORM 1
      FROM (SELECT DISTINCT basic_job_id FROM changed
             WHERE publish_status = 7 AND flg_delete = 0 AND basic_job_id IS NOT NULL ORDER BY basic_job_id) c,
           LATERAL (SELECT 1 FROM basic_job b WHERE b.basic_job_id = c.basic_job_id FOR NO KEY UPDATE) d;
    DELETE FROM job_republishable
     WHERE publish_job_id = ANY (ARRAY(SELECT publish_job_id FROM changed
                                        WHERE publish_status = 7 AND flg_delete = 0));
    RETURN NULL;
END;
$$;

-- An update that may move one job into or out of the set, or change its
-- place (the trigger's WHEN lets only those through).
CREATE FUNCTION quellor_republishable_job_row()
RETURNS trigger
LANGUAGE plpgsql
AS $$
DECLARE
    was_history boolean := OLD.publish_status = 7 AND OLD.flg_delete = 0;
    member      boolean := NEW.publish_status = 7 AND NEW.flg_delete = 0;
    flag        integer;
BEGIN
    -- The descriptions whose flag the old and the new row depend on.
    PERFORM 1 FROM basic_job b
     WHERE (was_history AND b.basic_job_id = OLD.basic_job_id) OR (member AND b.basic_job_id = NEW.basic_job_id)
     ORDER BY b.basic_job_id FOR NO KEY UPDATE;
    IF member AND NEW.flg_republished <> 1 THEN
        SELECT b.flg_republishable_job INTO flag FROM basic_job b WHERE b.basic_job_id = NEW.basic_job_id;
        member := flag IS NOT DISTINCT FROM 1;
    END IF;
    IF member THEN
        INSERT INTO job_republishable (publish_job_id, published_time)
        VALUES (NEW.publish_job_id, NEW.published_time)
        ON CONFLICT (publish_job_id) DO UPDATE SET published_time = EXCLUDED.published_time
         WHERE job_republishable.published_time IS DISTINCT FROM EXCLUDED.published_time;
    END IF;
    IF NOT member OR OLD.publish_job_id <> NEW.publish_job_id THEN
        DELETE FROM job_republishable WHERE publish_job_id = OLD.publish_job_id;
    END IF;
    RETURN NULL;
END;
$$;

-- A new description with the flag: the jobs of the history that already
-- name it (seldom: a description is written before its job links to it).
CREATE FUNCTION quellor_republishable_insert_descriptions()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    INSERT INTO job_republishable (publish_job_id, published_time)
    SELECT p.publish_job_id, p.published_time
      FROM (SELECT basic_job_id FROM changed WHERE flg_republishable_job = 1) c,
           LATERAL (SELECT publish_job_id, published_time FROM publish_job
                     WHERE basic_job_id = c.basic_job_id AND publish_status = 7 AND flg_delete = 0 OFFSET 0) p
    ON CONFLICT (publish_job_id) DO NOTHING;
    RETURN NULL;
END;
$$;

-- Descriptions with the flag deleted: their jobs stay only if republished.
CREATE FUNCTION quellor_republishable_delete_descriptions()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    DELETE FROM job_republishable
     WHERE publish_job_id = ANY (ARRAY(
           SELECT p.publish_job_id
             FROM (SELECT basic_job_id FROM changed WHERE flg_republishable_job = 1) c,
                  LATERAL (SELECT publish_job_id FROM publish_job
                            WHERE basic_job_id = c.basic_job_id AND flg_republished <> 1 OFFSET 0) p));
    RETURN NULL;
END;
$$;

-- A description's flag set or cleared (or its id changed while it had it):
-- every job of the history that it describes follows.
CREATE FUNCTION quellor_republishable_description_row()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF OLD.flg_republishable_job = 1
       AND NOT (NEW.flg_republishable_job = 1 AND NEW.basic_job_id = OLD.basic_job_id) THEN
        DELETE FROM job_republishable
         WHERE publish_job_id = ANY (ARRAY(SELECT publish_job_id FROM publish_job
                                            WHERE basic_job_id = OLD.basic_job_id AND flg_republished <> 1));
    END IF;
    IF NEW.flg_republishable_job = 1
       AND NOT (OLD.flg_republishable_job = 1 AND OLD.basic_job_id = NEW.basic_job_id) THEN
        INSERT INTO job_republishable (publish_job_id, published_time)
        SELECT publish_job_id, published_time FROM publish_job
         WHERE basic_job_id = NEW.basic_job_id AND publish_status = 7 AND flg_delete = 0
        ON CONFLICT (publish_job_id) DO NOTHING;
    END IF;
    RETURN NULL;
END;
$$;

CREATE FUNCTION quellor_republishable_truncate()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF TG_TABLE_NAME = 'publish_job' THEN
        TRUNCATE job_republishable;
    ELSE
        -- Without descriptions only the republished jobs stay.
        DELETE FROM job_republishable r
         WHERE NOT EXISTS (SELECT 1 FROM publish_job p
                            WHERE p.publish_job_id = r.publish_job_id AND p.flg_republished = 1);
    END IF;
    RETURN NULL;
END;
$$;

CREATE TRIGGER publish_job_republishable_insert AFTER INSERT ON publish_job
    REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION quellor_republishable_insert_jobs();
CREATE TRIGGER publish_job_republishable_delete AFTER DELETE ON publish_job
    REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION quellor_republishable_delete_jobs();
CREATE TRIGGER publish_job_republishable_update
    AFTER UPDATE OF publish_job_id, publish_status, flg_delete, flg_republished, published_time, basic_job_id
    ON publish_job FOR EACH ROW
    WHEN (OLD.publish_job_id <> NEW.publish_job_id
          OR (OLD.publish_status = 7 AND OLD.flg_delete = 0) IS DISTINCT FROM
             (NEW.publish_status = 7 AND NEW.flg_delete = 0)
          OR (NEW.publish_status = 7 AND NEW.flg_delete = 0
              AND ((OLD.flg_republished = 1) IS DISTINCT FROM (NEW.flg_republished = 1)
                   OR OLD.published_time IS DISTINCT FROM NEW.published_time
                   OR OLD.basic_job_id IS DISTINCT FROM NEW.basic_job_id)))
    EXECUTE FUNCTION quellor_republishable_job_row();
CREATE TRIGGER publish_job_republishable_truncate AFTER TRUNCATE ON publish_job
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_republishable_truncate();

CREATE TRIGGER basic_job_republishable_insert AFTER INSERT ON basic_job
    REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION quellor_republishable_insert_descriptions();
CREATE TRIGGER basic_job_republishable_delete AFTER DELETE ON basic_job
    REFERENCING OLD TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION quellor_republishable_delete_descriptions();
CREATE TRIGGER basic_job_republishable_update AFTER UPDATE OF basic_job_id, flg_republishable_job ON basic_job
    FOR EACH ROW
    WHEN ((OLD.flg_republishable_job = 1) IS DISTINCT FROM (NEW.flg_republishable_job = 1)
          OR (OLD.basic_job_id <> NEW.basic_job_id
              AND (OLD.flg_republishable_job = 1 OR NEW.flg_republishable_job = 1)))
    EXECUTE FUNCTION quellor_republishable_description_row();
CREATE TRIGGER basic_job_republishable_truncate AFTER TRUNCATE ON basic_job
    FOR EACH STATEMENT EXECUTE FUNCTION quellor_republishable_truncate();

-- The jobs already there.
SELECT quellor_republishable_rebuild();

INSERT INTO schema_version (version, description) VALUES (4, 'kept set of the republishable jobs');
