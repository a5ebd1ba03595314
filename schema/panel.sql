-- lcd_db: the operator panel's screens and the screens its events lead to.
--
-- Load into an empty database (or over an earlier load) as a superuser:
--   psql -v ON_ERROR_STOP=1 -d lcd_db -f schema/panel.sql
-- Loading drops the three tables and builds them again with the seed below.

\set ON_ERROR_STOP 1
SET client_min_messages = warning;

BEGIN;

DROP TABLE IF EXISTS action_info CASCADE;
DROP TABLE IF EXISTS event_info CASCADE;
DROP TABLE IF EXISTS screen_info CASCADE;
DROP TABLE IF EXISTS schema_version CASCADE;
DROP FUNCTION IF EXISTS quellor_notify_change() CASCADE;
DROP FUNCTION IF EXISTS quellor_watching_panel() CASCADE;
DROP FUNCTION IF EXISTS quellor_watch_refresh() CASCADE;

-- One row per screen and language. cur_pos_x/cur_pos_y: cursor column and
-- line (0-based); cur_state: 0 cursor hidden, 1 shown, 2 blinking.
CREATE TABLE screen_info (
    screen_id   integer NOT NULL,
    lang_id     integer NOT NULL,          -- 0 English, 1 German
    line1       text,
    line2       text,                      -- NULL: filled in by the panel program
    cur_pos_x   integer NOT NULL DEFAULT 0,
    cur_pos_y   integer NOT NULL DEFAULT 0,
    cur_state   integer NOT NULL DEFAULT 0,
    CONSTRAINT screen_info_pkey PRIMARY KEY (screen_id, lang_id)
);

-- The events of a screen. mode_id is a bit mask of the operating modes in
-- which the row applies: 1 idle, 2 publishing, 4 error, 8 cover open.
-- A screen may react to one event differently per mode (one row per mode
-- set); the panel program loads a screen with its one current mode bit.
-- action_id 0: no action, the event leads straight to next_screen_id.
-- next_screen_id 0: stay until the action's result names the next screen.
-- Event 5 is raised by the panel program when a running action reports its
-- result; a waiting screen names that action so that its results are loaded.
CREATE TABLE event_info (
    screen_id      integer NOT NULL,
    event_id       integer NOT NULL,       -- 1 up, 2 down, 3 ok, 4 back, 5 action done
    mode_id        integer NOT NULL,
    action_id      integer NOT NULL DEFAULT 0,
    next_screen_id integer NOT NULL DEFAULT 0,
    CONSTRAINT event_info_pkey PRIMARY KEY (screen_id, event_id, mode_id)
);
CREATE INDEX event_info_action_idx ON event_info (action_id);

-- For each result of an action, the screen that follows. The key makes one
-- action result lead to exactly one screen.
CREATE TABLE action_info (
    action_id      integer NOT NULL,
    result_id      integer NOT NULL,       -- 0 success, other values per action
    next_screen_id integer NOT NULL,
    CONSTRAINT action_info_pkey PRIMARY KEY (action_id, result_id)
);

-- ---------------------------------------------------------------------------
-- Seed: a home screen, the main menu, the status, job and maintenance menus.
-- Screen ids: 1 home; 10-12 main menu; 20-27 status; 30-38 jobs;
-- 40-47 maintenance. Display lines are at most 20 characters.
-- ---------------------------------------------------------------------------

INSERT INTO screen_info (screen_id, lang_id, line1, line2, cur_pos_x, cur_pos_y, cur_state) VALUES
    -- home
    ( 1, 0, 'Ready',            'OK: Menu',          0, 0, 0),
    ( 1, 1, 'Bereit',           'OK: Menue',         0, 0, 0),
    -- main menu: one screen per item, cursor on the item line
    (10, 0, 'Main menu',        '> Status',          0, 1, 1),
    (10, 1, 'Hauptmenue',       '> Status',          0, 1, 1),
    (11, 0, 'Main menu',        '> Jobs',            0, 1, 1),
    (11, 1, 'Hauptmenue',       '> Auftraege',       0, 1, 1),
    (12, 0, 'Main menu',        '> Maintenance',     0, 1, 1),
    (12, 1, 'Hauptmenue',       '> Wartung',         0, 1, 1),
    -- status menu and its displays (line 2 written by the panel program)
    (20, 0, 'Status',           '> Device',          0, 1, 1),
    (20, 1, 'Status',           '> Geraet',          0, 1, 1),
    (21, 0, 'Status',           '> Ink levels',      0, 1, 1),
    (21, 1, 'Status',           '> Tintenstand',     0, 1, 1),
    (22, 0, 'Status',           '> Job queue',       0, 1, 1),
    (22, 1, 'Status',           '> Warteschlange',   0, 1, 1),
    (25, 0, 'Device status',    NULL,                0, 0, 0),
    (25, 1, 'Geraetestatus',    NULL,                0, 0, 0),
    (26, 0, 'Ink levels',       NULL,                0, 0, 0),
    (26, 1, 'Tintenstand',      NULL,                0, 0, 0),
    (27, 0, 'Jobs in queue',    NULL,                0, 0, 0),
    (27, 1, 'Auftraege wartend', NULL,               0, 0, 0),
    -- job menu
    (30, 0, 'Jobs',             '> Cancel job',      0, 1, 1),
    (30, 1, 'Auftraege',        '> Abbrechen',       0, 1, 1),
    (31, 0, 'Jobs',             '> Take out discs',  0, 1, 1),
    (31, 1, 'Auftraege',        '> Discs entnehmen', 0, 1, 1),
    (32, 0, 'Cancel job?',      'OK=Yes BACK=No',    0, 0, 0),
    (32, 1, 'Abbrechen?',       'OK=Ja ZURUECK=Nein', 0, 0, 0),
    (33, 0, 'Job cancelled',    'OK: Back',          0, 0, 0),
    (33, 1, 'Abgebrochen',      'OK: Zurueck',       0, 0, 0),
    (34, 0, 'Cannot cancel',    'OK: Back',          0, 0, 0),
    (34, 1, 'Nicht moeglich',   'OK: Zurueck',       0, 0, 0),
    (35, 0, 'No active job',    'OK: Back',          0, 0, 0),
    (35, 1, 'Kein Auftrag aktiv', 'OK: Zurueck',     0, 0, 0),
    (36, 0, 'Take out discs',   'then press OK',     0, 0, 0),
    (36, 1, 'Discs entnehmen',  'dann OK druecken',  0, 0, 0),
    (37, 0, 'Discs taken out',  'OK: Back',          0, 0, 0),
    (37, 1, 'Discs entnommen',  'OK: Zurueck',       0, 0, 0),
    (38, 0, 'Stackers not empty', 'OK: Back',        0, 0, 0),
    (38, 1, 'Stapler nicht leer', 'OK: Zurueck',     0, 0, 0),
    -- maintenance menu
    (40, 0, 'Maintenance',      '> Head cleaning',   0, 1, 1),
    (40, 1, 'Wartung',          '> Kopfreinigung',   0, 1, 1),
    (41, 0, 'Maintenance',      '> Counters',        0, 1, 1),
    (41, 1, 'Wartung',          '> Zaehlerstaende',  0, 1, 1),
    (42, 0, 'Maintenance',      '> Ink exchange',    0, 1, 1),
    (42, 1, 'Wartung',          '> Tintenwechsel',   0, 1, 1),
    (43, 0, 'Cleaning...',      'Please wait',       0, 0, 2),
    (43, 1, 'Reinigung...',     'Bitte warten',      0, 0, 2),
    (44, 0, 'Cleaning done',    'OK: Back',          0, 0, 0),
    (44, 1, 'Reinigung fertig', 'OK: Zurueck',       0, 0, 0),
    (45, 0, 'Cleaning failed',  'OK: Back',          0, 0, 0),
    (45, 1, 'Reinigung Fehler', 'OK: Zurueck',       0, 0, 0),
    (46, 0, 'Drive counters',   NULL,                0, 0, 0),
    (46, 1, 'Zaehlerstaende',   NULL,                0, 0, 0),
    (47, 0, 'Open ink cover',   'and replace ink',   0, 0, 0),
    (47, 1, 'Tintenklappe auf', 'Patrone tauschen',  0, 0, 0);

-- Modes: 15 all, 9 idle or cover open (maintenance allowed), 6 publishing or
-- error (maintenance hidden: the main menu skips its item).
INSERT INTO event_info (screen_id, event_id, mode_id, action_id, next_screen_id) VALUES
    -- home
    ( 1, 3, 15, 0, 10),
    -- main menu
    (10, 1,  9, 0, 12),
    (10, 1,  6, 0, 11),
    (10, 2, 15, 0, 11),
    (10, 3, 15, 0, 20),
    (10, 4, 15, 0,  1),
    (11, 1, 15, 0, 10),
    (11, 2,  9, 0, 12),
    (11, 2,  6, 0, 10),
    (11, 3, 15, 0, 30),
    (11, 4, 15, 0,  1),
    (12, 1,  9, 0, 11),
    (12, 2,  9, 0, 10),
    (12, 3,  9, 0, 40),
    (12, 4,  9, 0,  1),
    -- status menu
    (20, 1, 15, 0, 22),
    (20, 2, 15, 0, 21),
    (20, 3, 15, 0, 25),
    (20, 4, 15, 0, 10),
    (21, 1, 15, 0, 20),
    (21, 2, 15, 0, 22),
    (21, 3, 15, 0, 26),
    (21, 4, 15, 0, 10),
    (22, 1, 15, 0, 21),
    (22, 2, 15, 0, 20),
    (22, 3, 15, 0, 27),
    (22, 4, 15, 0, 10),
    (25, 3, 15, 0, 20),
    (25, 4, 15, 0, 20),
    (26, 3, 15, 0, 21),
    (26, 4, 15, 0, 21),
    (27, 3, 15, 0, 22),
    (27, 4, 15, 0, 22),
    -- job menu
    (30, 1, 15, 0, 31),
    (30, 2, 15, 0, 31),
    (30, 3, 15, 0, 32),
    (30, 4, 15, 0, 11),
    (31, 1, 15, 0, 30),
    (31, 2, 15, 0, 30),
    (31, 3, 15, 0, 36),
    (31, 4, 15, 0, 11),
    (32, 3, 15, 301, 0),      -- cancel the job being published
    (32, 4, 15, 0, 30),
    (33, 3, 15, 0, 30),
    (33, 4, 15, 0, 30),
    (34, 3, 15, 0, 30),
    (34, 4, 15, 0, 30),
    (35, 3, 15, 0, 30),
    (35, 4, 15, 0, 30),
    (36, 3, 15, 302, 0),      -- count the stacker discs as taken out
    (36, 4, 15, 0, 31),
    (37, 3, 15, 0, 31),
    (37, 4, 15, 0, 31),
    (38, 3, 15, 0, 31),
    (38, 4, 15, 0, 31),
    -- maintenance menu
    (40, 1,  9, 0, 42),
    (40, 2,  9, 0, 41),
    (40, 3,  9, 401, 43),     -- start a head cleaning, show "please wait"
    (40, 4,  9, 0, 12),
    (41, 1,  9, 0, 40),
    (41, 2,  9, 0, 42),
    (41, 3,  9, 0, 46),
    (41, 4,  9, 0, 12),
    (42, 1,  9, 0, 41),
    (42, 2,  9, 0, 40),
    (42, 3,  9, 0, 47),
    (42, 4,  9, 0, 12),
    (43, 5,  9, 401, 0),      -- the cleaning reports its result
    (44, 3,  9, 0, 40),
    (44, 4,  9, 0, 40),
    (45, 3,  9, 0, 40),
    (45, 4,  9, 0, 40),
    (46, 3,  9, 0, 41),
    (46, 4,  9, 0, 41),
    (47, 3,  9, 0, 42),
    (47, 4,  9, 0, 42);

INSERT INTO action_info (action_id, result_id, next_screen_id) VALUES
    (301, 0, 33),   -- cancelled
    (301, 1, 34),   -- the job cannot be cancelled
    (301, 2, 35),   -- no job is being published
    (302, 0, 37),   -- discs counted as taken out
    (302, 1, 38),   -- discs still in the stackers
    (401, 0, 44),   -- cleaning done
    (401, 1, 45);   -- cleaning failed

-- ---------------------------------------------------------------------------
-- Schema version and change notifications
-- ---------------------------------------------------------------------------

-- The schema's version: one row per version applied, the highest is the
-- database's (version 1 is release 1.1.0's schema, which had no table).
-- quellorctl migrate applies schema/upgrade/panel-N.sql for each N above it.
CREATE TABLE schema_version (
    version      integer PRIMARY KEY,
    applied_time timestamp NOT NULL DEFAULT now(),
    description  text NOT NULL
);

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
CREATE FUNCTION quellor_notify_change() RETURNS trigger LANGUAGE plpgsql AS $$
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
CREATE FUNCTION quellor_watching_panel() RETURNS boolean LANGUAGE plpgsql STABLE AS 'BEGIN RETURN false; END';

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
        FROM (VALUES (64, 'quellor_watching_panel')) AS t(bit, name),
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

CREATE TRIGGER screen_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON screen_info
    FOR EACH STATEMENT WHEN (quellor_watching_panel())
    EXECUTE FUNCTION quellor_notify_change('quellor_panel', '64');
CREATE TRIGGER event_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON event_info
    FOR EACH STATEMENT WHEN (quellor_watching_panel())
    EXECUTE FUNCTION quellor_notify_change('quellor_panel', '64');
CREATE TRIGGER action_info_notify BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON action_info
    FOR EACH STATEMENT WHEN (quellor_watching_panel())
    EXECUTE FUNCTION quellor_notify_change('quellor_panel', '64');

INSERT INTO schema_version (version, description) VALUES (2, 'version table and change notifications');
INSERT INTO schema_version (version, description) VALUES (3, 'change notifications looked for through flag functions');

-- Every client sees one timestamp rendering.
DO $$
BEGIN
    EXECUTE format('ALTER DATABASE %I SET DateStyle = %L', current_database(), 'ISO, YMD');
    EXECUTE format('ALTER DATABASE %I SET TimeZone = %L', current_database(), 'UTC');
END $$;

COMMIT;
