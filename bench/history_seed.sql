-- The data set of a server that has run for years, for the history benchmark
-- (bench/Scale.cpp) and the plan check (tests/test_history_plans.cpp).
--
-- Sizes come from the setting qdal.seed_jobs (set it in the session first):
--   SELECT set_config('qdal.seed_jobs', '1000000', false);
-- For J jobs it writes:
-- - J publish jobs, each with its own description (basic_job 1:1). The last
--   100 by id are the active ones, the same at every size: 20 being received,
--   20 queued, 10 publishing, 10 in statuses 8 to 12, 40 waiting for their
--   discs to be taken out. Every other job is finished (status 7), published
--   one after the other over six years; 1 in 20 has its publish job's
--   flg_delete set, the older half has its description's files discarded,
--   1 in 100 may be republished, 1 in 200 has been, 5 wait to be
--   republished, 4 carry a job operation.
-- - J / 10 disc rows: two for each job waiting for take-out (in the
--   stackers), one on the printer tray, the rest left over from finished
--   jobs in places 3 to 5.
-- - a disc image and a label file row for 1 job in 10 whose files are kept;
-- - max(J / 100, 10) users, user 1 an administrator, 1 in 50 administrators,
--   their passwords changed over the last 300 days;
-- - J log rows over the same six years.
-- Every table it writes is emptied first; ANALYZE follows.

SELECT set_config('qdal.seed_active', '100', false);

TRUNCATE publish_job, basic_job, disk_image_files, label_files, disk, users, logs RESTART IDENTITY;

INSERT INTO users (login_name, ad_login_name, authority, user_name, passwd_update_time, flg_delete)
SELECT 'user' || g, 'CORP\user' || g,
       CASE WHEN g = 1 OR g % 50 = 0 THEN 1 ELSE 0 END,
       'User ' || g,
       timestamp '2026-12-01' - (g % 300) * interval '1 day',
       CASE WHEN g % 97 = 0 THEN 1 ELSE 0 END
  FROM generate_series(1, greatest(current_setting('qdal.seed_jobs')::int / 100, 10)) g;

INSERT INTO basic_job (job_name, job_id, publication_id, load_stacker, eject_stacker, title, job_type,
                       write_data_size, disc_data_size, file_list_file_path, spool_size, publisher_name,
                       publish_mode, flg_republishable_job, flg_delete)
SELECT 'job ' || g, 'J' || lpad(g::text, 8, '0'), g::text, 1, 2, 'Title of job ' || g, 1,
       '650MB', 681574400, '/spool/' || g || '/files.lst',
       CASE WHEN g <= j / 2 THEN 0 ELSE 681574400 END,
       'User ' || (1 + g % 50),
       0,
       CASE WHEN g > j - a THEN 0
            WHEN g > j - a - 5 THEN 11 + g % 3      -- waiting to be republished
            WHEN g % 100 = 1 THEN 1                 -- may be republished
            ELSE 0 END,
       CASE WHEN g <= j / 2 AND g <= j - a THEN 1 ELSE 0 END
  FROM generate_series(1, current_setting('qdal.seed_jobs')::int) g,
       LATERAL (SELECT current_setting('qdal.seed_jobs')::int AS j,
                       current_setting('qdal.seed_active')::int AS a) s;

-- Finished jobs: published one after the other from 2020 on, over six years.
-- Active jobs: k = 1..100 counts them from the first active one.
INSERT INTO publish_job (basic_job_id, publisher_id, publish_count, publish_status, publish_result,
                         publish_success_count, flg_publish_ready, publish_ready_time, published_time,
                         create_time, update_time, flg_delete, flg_republished, job_operation)
SELECT g, 1 + g % greatest(j / 100, 10), 1,
       CASE WHEN k <= 0 THEN 7
            WHEN k <= 40 THEN 4                     -- 1..20 receiving, 21..40 queued
            WHEN k <= 50 THEN 5
            WHEN k <= 60 THEN 8 + k % 5
            ELSE 6 END,
       0,
       CASE WHEN k <= 0 OR k > 60 THEN 1 ELSE 0 END,
       CASE WHEN k > 20 OR k <= 0 THEN 1 ELSE 0 END,
       CASE WHEN k > 20 OR k <= 0 THEN ts END,
       CASE WHEN k <= 0 OR k > 60 THEN ts + interval '10 minutes' END,
       ts, CASE WHEN k BETWEEN 1 AND 20 THEN now() - interval '2 days' ELSE ts END,
       CASE WHEN k <= 0 AND g % 20 = 0 THEN 1 ELSE 0 END,
       CASE WHEN k <= 0 AND g % 200 = 3 THEN 1 ELSE 0 END,
       CASE WHEN k <= 0 AND g > j - a - 9 AND g <= j - a - 5 THEN 1 + g % 4 ELSE 0 END
  FROM generate_series(1, current_setting('qdal.seed_jobs')::int) g,
       LATERAL (SELECT current_setting('qdal.seed_jobs')::int AS j,
                       current_setting('qdal.seed_active')::int AS a) s,
       LATERAL (SELECT g - (j - a) AS k,
                       CASE WHEN g - (j - a) <= 0
                            THEN timestamp '2020-01-01' + (g * (189216000.0 / j)) * interval '1 second'
                            ELSE timestamp '2026-12-20' + g * interval '1 second' END AS ts) t;

-- Discs: the waiting jobs' in the stackers, one on the printer tray, the rest
-- left over from finished jobs.
INSERT INTO disk (publish_job_id, seq_no, disk_status, pos_1, pos_2)
SELECT j - a + 60 + (g + 1) / 2, 1 + (g + 1) % 2, 1, 1 + g % 2, g
  FROM generate_series(1, 80) g,
       LATERAL (SELECT current_setting('qdal.seed_jobs')::int AS j,
                       current_setting('qdal.seed_active')::int AS a) s;
INSERT INTO disk (publish_job_id, seq_no, disk_status, pos_1, pos_2)
SELECT current_setting('qdal.seed_jobs')::int - 1, 3, 1, 6, 1;
INSERT INTO disk (publish_job_id, seq_no, disk_status, pos_1, pos_2)
SELECT g * 9, 1, 1 + g % 4, 3 + g % 3, g % 100
  FROM generate_series(1, current_setting('qdal.seed_jobs')::int / 10 - 81) g;

INSERT INTO disk_image_files (basic_job_id, seq_no, disk_image_file_path)
SELECT g, 1, '/spool/' || g || '/disc1.iso'
  FROM generate_series(1, current_setting('qdal.seed_jobs')::int) g
 WHERE g % 10 = 0 AND g > current_setting('qdal.seed_jobs')::int / 2;
INSERT INTO label_files (basic_job_id, seq_no, label_file_path)
SELECT g, 1, '/spool/' || g || '/label1.png'
  FROM generate_series(1, current_setting('qdal.seed_jobs')::int) g
 WHERE g % 10 = 0 AND g > current_setting('qdal.seed_jobs')::int / 2;

INSERT INTO logs (log_time, log_type, event_id, detail_id, ext_id1, ext_id2, ext_info)
SELECT timestamp '2020-01-01' + (g * (189216000.0 / current_setting('qdal.seed_jobs')::int)) * interval '1 second',
       1 + g % 3, 100 + g % 40, g % 7, g, 0, 'event ' || g
  FROM generate_series(1, current_setting('qdal.seed_jobs')::int) g;

ANALYZE;
