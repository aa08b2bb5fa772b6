-- Benchmark data for the room storage recount.
--
--   psql -v ON_ERROR_STOP=1 -v scale=1 [-v content=C] -f bench/gen-data.sql
--
-- At scale 1: 20,000 rooms, 1,000,000 messages, 100,000 files, 40,000 tasks,
-- 30,000 schedules and 20,000 chat-information entries with their
-- attachments. Every count is multiplied by :scale (so 0.05 gives 1,000
-- rooms and 50,000 messages). :content (default 1) multiplies every count
-- but the rooms' once more: 0.05 gives about 2.5 messages and a quarter of a
-- file per room, where a room's UPDATE is cheap. Data is spread over the rooms with a heavy
-- skew: one room in ten is inactive and holds nothing; over the others the
-- rank of the room of a message or file is floor(active * u^5) for a uniform
-- u, so the top 1% of the rooms hold about 40% of the messages and the top
-- 10% about 60%, and a quiet room a dozen messages; tasks, schedules and
-- chat information use a milder u^2. The ranks are scattered over the id
-- order by a modular permutation, so the big rooms do not all sit on the
-- first pages. Sizes: messages exponential
-- (mean ~200 bytes), files and attachments log-normal (median 150 KB and
-- 80 KB, long tail, capped at 2 GB). Keys are 12-character base-36 texts and
-- times "yyyymmddhhmmss" texts, as the suite stores them. The run is
-- deterministic (setseed) for a given scale.
\set QUIET on
\if :{?content}
\else
  \set content 1
\endif
SELECT greatest(1, round(20000   * :scale))::int AS n_rooms,
       greatest(0, round(1000000 * :scale * :content))::int AS n_msgs,
       greatest(0, round(100000  * :scale * :content))::int AS n_files,
       greatest(0, round(40000   * :scale * :content))::int AS n_tasks,
       greatest(0, round(30000   * :scale * :content))::int AS n_scheds,
       greatest(0, round(20000   * :scale * :content))::int AS n_infos
\gset
SELECT setseed(0.4242) \g /dev/null

-- 12-character base-36 key of a number.
CREATE FUNCTION pg_temp.b36(n bigint) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT string_agg(substr('0123456789abcdefghijklmnopqrstuvwxyz',
                           ((n / (36::bigint ^ i)::bigint) % 36)::int + 1, 1), '' ORDER BY i DESC)
  FROM generate_series(0, 11) i
$$;
-- A skewed room number in 1..rooms: a power-law rank among the active
-- rooms (the first 90% of the ranks), then a permutation so that rank and id
-- order are unrelated (1000003 is prime, so the map is a bijection whenever
-- rooms is not a multiple of it).
CREATE FUNCTION pg_temp.pick(rooms int, expo float8) RETURNS int LANGUAGE sql VOLATILE AS $$
  SELECT 1 + ((least(rooms - 1, floor(ceil(rooms * 0.9) * power(random(), expo)))::bigint * 1000003 + 17)
              % rooms)::int
$$;
-- A log-normal size with the given median and spread, at least lo, capped at 2 GB.
CREATE FUNCTION pg_temp.lognormal(median float8, sigma float8, lo bigint) RETURNS bigint LANGUAGE sql VOLATILE AS $$
  SELECT greatest(lo, least(2147483647::float8,
           median * exp(sigma * sqrt(-2 * ln(1 - random())) * cos(2 * pi() * random())))::bigint)
$$;
CREATE FUNCTION pg_temp.stamp() RETURNS text LANGUAGE sql VOLATILE AS $$
  SELECT to_char(timestamp '2019-01-01' + random() * interval '1800 days', 'YYYYMMDDHH24MISS')
$$;

-- Room number -> key; the keys grow with the number, like time-based keys.
CREATE TEMP TABLE bench_room (n int PRIMARY KEY, id text NOT NULL);
INSERT INTO bench_room SELECT g, pg_temp.b36(1500000000000000000 + g::bigint * 7919) FROM generate_series(1, :n_rooms) g;
ANALYZE bench_room;

INSERT INTO TM_CHAT (id, chat_type, manager_permit, public_, chat_state, allow_show_member, allow_upload,
                     allow_download, allow_download_external, allow_download_mobile, allow_add_task,
                     allow_add_schedule, allow_add_question, allow_add_reminder, allow_send_message,
                     allow_use_reaction, allow_use_reaction_member, allow_add_topic, allow_leave_room,
                     name_, memo_, created_by, total_size_limit, total_size, total_member,
                     exist_invited_user, release_to_specified_group, category_id, created_time, updated_time)
  SELECT r.id, (r.n % 3)::text, '1', (r.n % 2)::text, '0', '1', '1', '1', '0', '1', '1', '1', '1', '1', '1',
         '1', '1', '1', '1', 'Room ' || r.n || ' project channel', repeat('memo ', r.n % 40),
         pg_temp.b36(1400000000000000000 + (r.n % 500) * 131), 0,
         (random() * 1e9)::bigint,  -- a stale count, replaced by the recount
         2 + (r.n % 50), '0', '0', '', pg_temp.stamp(), pg_temp.stamp()
  FROM bench_room r;

INSERT INTO TT_CHAT_MSG (id, chat_id, message_size, created_time, updated_time)
  SELECT pg_temp.b36(1600000000000000000 + g::bigint * 31), r.id,
         least(20000, 16 + floor(-ln(1 - random()) * 184))::bigint, s, s
  FROM (SELECT g, pg_temp.pick(:n_rooms, 5) AS n, pg_temp.stamp() AS s FROM generate_series(1, :n_msgs) g) m
  JOIN bench_room r USING (n);

INSERT INTO TT_FILE (id, chat_id, file_size, created_time, updated_time)
  SELECT pg_temp.b36(1700000000000000000 + g::bigint * 37), r.id, pg_temp.lognormal(150000, 1.8, 1), s, s
  FROM (SELECT g, pg_temp.pick(:n_rooms, 5) AS n, pg_temp.stamp() AS s FROM generate_series(1, :n_files) g) f
  JOIN bench_room r USING (n);

-- Owners of attachments, spread with a milder skew, and 0 to 3
-- attachments per owner (many with none).
INSERT INTO TT_TASK (id, chat_id, created_time, updated_time)
  SELECT pg_temp.b36(1800000000000000000 + g::bigint * 41), r.id, s, s
  FROM (SELECT g, pg_temp.pick(:n_rooms, 2) AS n, pg_temp.stamp() AS s FROM generate_series(1, :n_tasks) g) t
  JOIN bench_room r USING (n);
INSERT INTO TT_SCHEDULE (id, chat_id, created_time, updated_time)
  SELECT pg_temp.b36(1900000000000000000 + g::bigint * 43), r.id, s, s
  FROM (SELECT g, pg_temp.pick(:n_rooms, 2) AS n, pg_temp.stamp() AS s FROM generate_series(1, :n_scheds) g) t
  JOIN bench_room r USING (n);
INSERT INTO TT_CHAT_INFO (id, chat_id, created_time, updated_time)
  SELECT pg_temp.b36(2000000000000000000 + g::bigint * 47), r.id, s, s
  FROM (SELECT g, pg_temp.pick(:n_rooms, 2) AS n, pg_temp.stamp() AS s FROM generate_series(1, :n_infos) g) t
  JOIN bench_room r USING (n);

INSERT INTO TT_ATTACH_TASK (id, attach_no, file_name, file_size, created_time, updated_time)
  SELECT o.id, a, 'report-' || a || '.pdf', pg_temp.lognormal(80000, 1.6, 1), o.created_time, o.created_time
  FROM (SELECT id, created_time, floor(power(random(), 2) * 4)::int AS k FROM TT_TASK) o,
       generate_series(1, o.k) a;
INSERT INTO TT_ATTACH_SCHEDULE (id, attach_no, file_name, file_size, created_time, updated_time)
  SELECT o.id, a, 'agenda-' || a || '.docx', pg_temp.lognormal(80000, 1.6, 1), o.created_time, o.created_time
  FROM (SELECT id, created_time, floor(power(random(), 2) * 3)::int AS k FROM TT_SCHEDULE) o,
       generate_series(1, o.k) a;
INSERT INTO TT_ATTACH_CHATINFO (id, attach_no, file_name, file_size, created_time, updated_time)
  SELECT o.id, a, 'notice-' || a || '.png', pg_temp.lognormal(80000, 1.6, 1), o.created_time, o.created_time
  FROM (SELECT id, created_time, floor(power(random(), 2) * 4)::int AS k FROM TT_CHAT_INFO) o,
       generate_series(1, o.k) a;

VACUUM ANALYZE;
\set QUIET off
SELECT (SELECT count(*) FROM TM_CHAT) AS rooms, (SELECT count(*) FROM TT_CHAT_MSG) AS messages,
       (SELECT count(*) FROM TT_FILE) AS files,
       (SELECT count(*) FROM TT_ATTACH_TASK) + (SELECT count(*) FROM TT_ATTACH_SCHEDULE)
         + (SELECT count(*) FROM TT_ATTACH_CHATINFO) AS attachments;
