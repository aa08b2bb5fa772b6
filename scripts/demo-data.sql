-- Sample rooms for the demo: :rooms rooms, messages and files spread unevenly,
-- and attachments of tasks, schedules and chat information. Every series
-- counts in bigint: the products that spread the rows (g * 7919, g * g,
-- g * 104729) pass the range of integer from 10,253 rooms on.
INSERT INTO TM_CHAT (id, name_, total_size)
  SELECT 'room' || lpad(g::text, 8, '0'), 'Room ' || g, 0 FROM generate_series(1::bigint, :rooms) g;
INSERT INTO TT_CHAT_MSG (id, chat_id, message_size)
  SELECT 'm' || lpad(g::text, 11, '0'), 'room' || lpad((1 + (g * 7919) % :rooms)::text, 8, '0'), 20 + (g * 31) % 900
  FROM generate_series(1::bigint, :rooms::bigint * 20) g;
INSERT INTO TT_FILE (id, chat_id, file_size)
  SELECT 'f' || lpad(g::text, 11, '0'), 'room' || lpad((1 + (g * g) % :rooms)::text, 8, '0'), 1000 + (g * 104729) % 5000000
  FROM generate_series(1::bigint, :rooms::bigint * 2) g;
INSERT INTO TT_TASK (id, chat_id)
  SELECT 't' || lpad(g::text, 11, '0'), 'room' || lpad((1 + g % :rooms)::text, 8, '0') FROM generate_series(1::bigint, :rooms / 2) g;
INSERT INTO TT_ATTACH_TASK (id, attach_no, file_size)
  SELECT 't' || lpad(g::text, 11, '0'), n, 5000 * n FROM generate_series(1::bigint, :rooms / 2) g, generate_series(1, 2) n;
INSERT INTO TT_SCHEDULE (id, chat_id)
  SELECT 's' || lpad(g::text, 11, '0'), 'room' || lpad((1 + (g * 3) % :rooms)::text, 8, '0') FROM generate_series(1::bigint, :rooms / 3) g;
INSERT INTO TT_ATTACH_SCHEDULE (id, attach_no, file_size)
  SELECT 's' || lpad(g::text, 11, '0'), 1, 7777 FROM generate_series(1::bigint, :rooms / 3) g;
INSERT INTO TT_CHAT_INFO (id, chat_id)
  SELECT 'i' || lpad(g::text, 11, '0'), 'room' || lpad((1 + (g * 5) % :rooms)::text, 8, '0') FROM generate_series(1::bigint, :rooms / 4) g;
INSERT INTO TT_ATTACH_CHATINFO (id, attach_no, file_size)
  SELECT 'i' || lpad(g::text, 11, '0'), 1, 123456 FROM generate_series(1::bigint, :rooms / 4) g;
ANALYZE;
