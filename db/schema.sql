-- Tables of the chat suite that chatBatTallyroom reads and writes.
--
-- Record keys are the suite's 12-character base-36 texts; sizes are byte
-- counts (bigint). Times are "yyyymmddhhmmss" texts in UTC. Flags are the
-- short codes of their value classes ("0"/"1", "e", "allow" stored as "2", ...).
--
-- The recount runs, for every room id, one UPDATE of TM_CHAT whose five sums
-- select by chat_id; the attachment sums join each owner table to its
-- attachment table on equal id. Every chat_id and every join key is indexed
-- so that each of those sub-selects is an index scan, whatever the size of
-- the tables.

-- Chat rooms.
CREATE TABLE TM_CHAT (
    id                          varchar(12)  NOT NULL PRIMARY KEY,
    chat_type                   varchar(1),
    manager_permit              varchar(1),
    public_                     varchar(1),
    chat_state                  varchar(1),
    allow_show_member           varchar(1),
    allow_upload                varchar(1),
    allow_download              varchar(1),
    allow_download_external     varchar(1),
    allow_download_mobile       varchar(1),
    allow_add_task              varchar(1),
    allow_add_schedule          varchar(1),
    allow_add_question          varchar(1),
    allow_add_reminder          varchar(1),
    allow_send_message          varchar(1),
    allow_use_reaction          varchar(1),
    allow_use_reaction_member   varchar(1),
    allow_add_topic             varchar(1),
    allow_leave_room            varchar(1),
    name_                       varchar(100),
    memo_                       varchar(500),
    created_by                  varchar(12),
    total_size_limit            integer,
    total_size                  bigint       NOT NULL DEFAULT 0,
    total_member                integer      NOT NULL DEFAULT 0,
    exist_invited_user          varchar(1),
    release_to_specified_group  varchar(1),
    category_id                 varchar(12),
    created_time                varchar(31),
    updated_time                varchar(31)
);

-- Messages of a room.
CREATE TABLE TT_CHAT_MSG (
    id            varchar(12)  NOT NULL PRIMARY KEY,
    chat_id       varchar(12)  NOT NULL,
    message_size  bigint       NOT NULL DEFAULT 0,
    created_time  varchar(31),
    updated_time  varchar(31)
);
-- The recount's sums read a room's rows from their index alone: each index
-- on chat_id carries the column summed (or the key joined on), and each
-- attachment table has one on id that carries file_size.
CREATE INDEX tt_chat_msg_chat_id_size ON TT_CHAT_MSG (chat_id) INCLUDE (message_size);

-- Files shared in a room.
CREATE TABLE TT_FILE (
    id            varchar(12)  NOT NULL PRIMARY KEY,
    chat_id       varchar(12)  NOT NULL,
    file_size     bigint       NOT NULL DEFAULT 0,
    created_time  varchar(31),
    updated_time  varchar(31)
);
CREATE INDEX tt_file_chat_id_size ON TT_FILE (chat_id) INCLUDE (file_size);

-- Owner tables (tasks, schedules, chat information) hold the room; their
-- attachment tables hold the sizes, several attachments per owner id.
CREATE TABLE TT_TASK (
    id            varchar(12)  NOT NULL PRIMARY KEY,
    chat_id       varchar(12)  NOT NULL,
    created_time  varchar(31),
    updated_time  varchar(31)
);
CREATE INDEX tt_task_chat_id_id ON TT_TASK (chat_id) INCLUDE (id);

CREATE TABLE TT_ATTACH_TASK (
    id            varchar(12)  NOT NULL,
    attach_no     integer      NOT NULL,
    file_name     varchar(1024),
    file_size     bigint       NOT NULL DEFAULT 0,
    created_time  varchar(31),
    updated_time  varchar(31),
    PRIMARY KEY (id, attach_no)
);
CREATE INDEX tt_attach_task_id_size ON TT_ATTACH_TASK (id) INCLUDE (file_size);

CREATE TABLE TT_SCHEDULE (
    id            varchar(12)  NOT NULL PRIMARY KEY,
    chat_id       varchar(12)  NOT NULL,
    created_time  varchar(31),
    updated_time  varchar(31)
);
CREATE INDEX tt_schedule_chat_id_id ON TT_SCHEDULE (chat_id) INCLUDE (id);

CREATE TABLE TT_ATTACH_SCHEDULE (
    id            varchar(12)  NOT NULL,
    attach_no     integer      NOT NULL,
    file_name     varchar(1024),
    file_size     bigint       NOT NULL DEFAULT 0,
    created_time  varchar(31),
    updated_time  varchar(31),
    PRIMARY KEY (id, attach_no)
);
CREATE INDEX tt_attach_schedule_id_size ON TT_ATTACH_SCHEDULE (id) INCLUDE (file_size);

CREATE TABLE TT_CHAT_INFO (
    id            varchar(12)  NOT NULL PRIMARY KEY,
    chat_id       varchar(12)  NOT NULL,
    created_time  varchar(31),
    updated_time  varchar(31)
);
CREATE INDEX tt_chat_info_chat_id_id ON TT_CHAT_INFO (chat_id) INCLUDE (id);

CREATE TABLE TT_ATTACH_CHATINFO (
    id            varchar(12)  NOT NULL,
    attach_no     integer      NOT NULL,
    file_name     varchar(1024),
    file_size     bigint       NOT NULL DEFAULT 0,
    created_time  varchar(31),
    updated_time  varchar(31),
    PRIMARY KEY (id, attach_no)
);
CREATE INDEX tt_attach_chatinfo_id_size ON TT_ATTACH_CHATINFO (id) INCLUDE (file_size);
-- The attachment join keys: the primary keys above lead with id, so
-- "a.id = b.id" is an index scan of each attachment table even without the
-- indexes that carry file_size.

-- System settings: one row, no key. The groupware columns first, then the
-- chat columns.
CREATE TABLE TM_SETTING (
    time_zone_id                   varchar(50),
    language_id                    varchar(50),
    DST_                           integer,
    pass_max_days                  integer,
    pass_warn_age                  integer,
    pass_admin_max_days            varchar(1),
    login_failures_permitted       integer,
    login_lock_reset_time          integer,
    mobile_login_id_save           varchar(1),
    mobile_login_pass_save         varchar(1),
    mobile_session_expiration_day  integer,
    session_expiration_day         integer,
    allow_download                 varchar(1),
    allow_download_external        varchar(1),
    allow_download_mobile          varchar(1),
    external_ip                    varchar(1),
    mail_use                       varchar(1),
    menu_color                     varchar(9),
    user_hidden_item               varchar(51),
    collect_logs                   varchar(1),
    full_browser_path              varchar(300),
    mobile_browser_path            varchar(300),
    terminal_authentication        varchar(1),
    skind                          text,
    help_url                       varchar(300),
    allow_create_room_users        varchar(1),
    allow_delete_room_users        varchar(1),
    limit_edit_message             integer,
    guest_full_browser_path        varchar(300),
    guest_mobile_browser_path      varchar(300),
    total_size_limit               integer,
    presence_displayed_target      varchar(1),
    allow_save_upload_data         varchar(1),
    assistant_use                  varchar(1),
    presence_refresh_time          integer,
    created_time                   varchar(31),
    updated_time                   varchar(31)
);

-- Attachments of the records that own files: users (CQ5User, TM_ATTACH_USER)
-- and the icons of chat rooms (ChatIoChat, TM_CHAT_ICON). One row per
-- attachment, numbered by sid_attach within its owner; physical_name is the
-- stored file's name in the owner's attachment directory ("attach00003.pdf"),
-- logical_name the name shown (at most 300 characters). Sizes are byte counts
-- of at most 12 digits, as the attachment items hold them; file_size counts
-- the file, its thumbnail and its "_org" copy.
CREATE TABLE TM_ATTACH_USER (
    id             varchar(12)    NOT NULL,
    sid_attach     integer        NOT NULL,
    physical_name  text,
    logical_name   varchar(300),
    mime_type      varchar(100),
    file_size      numeric(12,0),
    thumb_size     numeric(12,0),
    original_size  numeric(12,0),
    sequence_      integer,
    created_time   varchar(31),
    updated_time   varchar(31),
    PRIMARY KEY (id, sid_attach)
);

CREATE TABLE TM_CHAT_ICON (
    id             varchar(12)    NOT NULL,
    sid_attach     integer        NOT NULL,
    physical_name  text,
    logical_name   varchar(300),
    mime_type      varchar(100),
    file_size      numeric(12,0),
    thumb_size     numeric(12,0),
    original_size  numeric(12,0),
    sequence_      integer,
    created_time   varchar(31),
    updated_time   varchar(31),
    PRIMARY KEY (id, sid_attach)
);
-- The owner's rows are read, summed and deleted by id: the primary keys lead
-- with id.

-- The order of the attachment file saves (yubcom/cq5attachsave.h): a save
-- takes the next number after the owner's row is written, so while its
-- transaction holds that row's lock, and keeps it, with its transaction id,
-- in its staging marker; of the committed saves of one attachment number the
-- one with the highest order stands. Numbers of saves that did not commit
-- leave gaps, which mean nothing.
CREATE SEQUENCE TM_ATTACH_SAVE_SEQ;

-- Groups (CQ5Group, CQ5Groups) and memberships (CQ5DBGroupSeqGroupUsers).
--
-- organization_code places a group in the tree: three digits a level, at
-- most 75 digits; NULL for a group without code (the root among them). The
-- tree operations select a subtree or one level with prefix patterns
-- (organization_code LIKE '001%', ILIKE '001___'), which the pattern index
-- serves whatever the database's collation; codes are unique.
CREATE TABLE TM_GROUP (
    id                          varchar(12)  NOT NULL PRIMARY KEY,
    organization_code           varchar(75),
    internal_organization_code  varchar(50),
    name_                       varchar(100) NOT NULL,
    contact_                    varchar(50),
    memo_                       varchar(500),
    created_time                varchar(31),
    updated_time                varchar(31)
);
CREATE UNIQUE INDEX tm_group_organization_code ON TM_GROUP (organization_code varchar_pattern_ops);

-- The root group: it stands for no group (its name shows as the word for no
-- group), and users without a group are its members.
INSERT INTO TM_GROUP (id, name_) VALUES ('000000000000', 'root');

-- One row per group (id) and user (sid_assign); sequence_ orders the users
-- of a group (TM_GROUP_USER_SEQ numbers new rows). A group's memberships go
-- before the group: the foreign key refuses the delete of a group that
-- still has members.
CREATE TABLE TM_GROUP_USER (
    id            varchar(12)  NOT NULL REFERENCES TM_GROUP (id),
    sid_assign    varchar(12)  NOT NULL,
    sequence_     integer,
    created_time  varchar(31),
    updated_time  varchar(31),
    PRIMARY KEY (id, sid_assign)
);
CREATE INDEX tm_group_user_sid_assign ON TM_GROUP_USER (sid_assign);
CREATE SEQUENCE TM_GROUP_USER_SEQ;

-- Users (TM_USER, with the groups' re-homing reading id and sequence_):
-- the user record's block below.

-- Proxy-server record (CXioProxyServer): one row, no key. proxy_pass holds
-- the enciphered password (Base64 without its trailing '=').
CREATE TABLE TM_PROXYSERVER (
    use_proxy      varchar(1),
    host_          varchar(50),
    port_          integer,
    proxy_user     varchar(50),
    proxy_pass     varchar(300),
    created_time   varchar(31),
    updated_time   varchar(31)
);

-- Holiday rules (AppIoHoliday, AppIoHolidayIndex): keyed by month-day
-- (MMDD as a number) and the span of years; the range conditions compute
-- with all three numbers.
CREATE TABLE TM_HOLIDAY (
    date_          integer      NOT NULL,
    start_year     integer      NOT NULL,
    end_year       integer      NOT NULL,
    name_          varchar(100) NOT NULL,
    created_time   varchar(31),
    updated_time   varchar(31),
    PRIMARY KEY (date_, start_year, end_year)
);

-- Personal settings (CyubPersonal): one row per user.
CREATE TABLE TMPR_SETTING (
    user_id        varchar(12)  NOT NULL PRIMARY KEY,
    menu_color     varchar(9),
    created_time   varchar(31),
    updated_time   varchar(31)
);

-- Time zones, address masks and login settings: the time-zone records and
-- their list (CXioLCTimeZone, CXioCTimeZone, CXioCIndexTimeZone), the
-- address-mask list (AppIoIndexIPMaskAddr) and the login and password-policy
-- settings (AppIoLoginSetting).

-- The selectable time zones: id and offset text such as "+0900". The list
-- reads them ordered by the offset's numeric value, then by id.
CREATE TABLE LTM_TIMEZONE (
    id                             varchar(8) PRIMARY KEY,
    TIME_OFFSET                    varchar(50)
);

-- Address masks, one per row, the mask text as key ("192.168.1.*",
-- "2001:db8::/32"). The list replaces all rows at once.
CREATE TABLE TM_MASK_ADDRESS (
    id                             varchar(44) PRIMARY KEY,
    updated_time                   varchar(31)
);

-- Login and password-policy settings: one row, no key.
CREATE TABLE TM_LOGIN_SETTING (
    login_kind                     varchar(1),
    pass_save_kind                 varchar(1),
    allow_reissue_pass             varchar(1),
    pass_remember                  integer,
    pass_requisite_min             integer,
    pass_digit_credit              integer,
    pass_upper_credit              integer,
    pass_lower_credit              integer,
    pass_other_credit              integer,
    pass_different_modify          integer,
    pass_prohibited_characters     varchar(50),
    reissue_pass_valid_hour        integer,
    created_time                   varchar(31),
    updated_time                   varchar(31)
);

-- Users (CQ5User) and their password history (AppIoPassChangeLog,
-- AppIoIndexPassChangeLog).
--
-- A user's row is never removed by the record: a deleted user keeps it with
-- user_state '1' ('2' also means deleted; '0' active, '3' suspended, '4'
-- temporary) and released lookup columns. login_id_check is the login id as
-- a uid (lower case), or '*' followed by the id for a user without login id;
-- email_check, written only by records that keep it, is the lower-cased
-- e-mail or '*' followed by the id. Both are unique, so a taken login id or
-- e-mail refuses the write. pass_ holds the stored (enciphered) password,
-- NULL for none. login_fail_time is text: the reset writes ''. Times are
-- "yyyymmddhhmmss" in UTC; sequence_ comes from TM_USER_SEQ. The loads by
-- login id read login_id as typed, hence its index.
CREATE TABLE TM_USER (
    id               varchar(12)   NOT NULL PRIMARY KEY,
    name_            varchar(100),
    login_id         varchar(50),
    login_id_check   varchar(50)   NOT NULL,
    email_           varchar(300),
    email_check      varchar(300),
    level_           varchar(1),
    main_group       varchar(12),
    pass_            varchar(800),
    login_failures   integer,
    login_fail_time  varchar(14),
    other_name       varchar(100),
    phone_number     varchar(50),
    sequence_        integer,
    pwdmoddate       varchar(14),
    user_state       varchar(1),
    time_zone_id     varchar(50),
    language_id      varchar(50),
    DST_             integer,
    gender_          varchar(1),
    birthday_        varchar(8),
    login_last_time  varchar(14),
    created_time     varchar(31),
    updated_time     varchar(31)
);
CREATE UNIQUE INDEX tm_user_login_id_check ON TM_USER (login_id_check);
CREATE UNIQUE INDEX tm_user_email_check ON TM_USER (email_check);
CREATE INDEX tm_user_login_id ON TM_USER (login_id);
CREATE SEQUENCE TM_USER_SEQ;

-- The remembered passwords of a user, many rows per user id: the stored form
-- of a former password and the time its row was written, which orders the
-- history (newest first); the window's cut deletes by id and time.
CREATE TABLE TTPR_PASS_CHANGE_LOG (
    id            varchar(12)  NOT NULL,
    pass_         varchar(800),
    created_time  varchar(31)
);
CREATE INDEX ttpr_pass_change_log_id_time ON TTPR_PASS_CHANGE_LOG (id, created_time);

-- Bot users' settings (ChatIoBotDetail): one row per bot, keyed by the bot
-- user's id. access_token, webhook_access_token and chatgpt_apikey are
-- secrets: written and looked up only through statement parameters. A bot
-- is found by its access token, hence its index; tokens are unique.
CREATE TABLE TM_BOT_USER (
    id                    varchar(12)   NOT NULL PRIMARY KEY,
    allow_add_room        varchar(1),
    allow_add_contact     varchar(1),
    assign_room_count     integer,
    assign_contact_count  integer,
    access_token          varchar(100),
    webhook_url           varchar(300),
    webhook_access_token  varchar(100),
    chatgpt_url           varchar(300),
    chatgpt_apikey        varchar(100),
    chatgpt_model         varchar(50),
    use_proxy             varchar(1),
    created_time          varchar(31),
    updated_time          varchar(31)
);
CREATE UNIQUE INDEX tm_bot_user_access_token ON TM_BOT_USER (access_token);

-- Chat users (ChatIoUser): the chat columns of TM_USER. user_type is 'i'
-- inner, 'g' guest, 'b' bot or 'a' assistant; hidden_item the profile items
-- the user hides, comma-separated; invitation_by the inviting user;
-- connect_state NULL online, 'o' offline, 'a' away, 'b' busy. The load by
-- e-mail compares LOWER(email_) and takes the users of a state, newest
-- (highest sequence_) first, hence its index.
ALTER TABLE TM_USER
    ADD COLUMN url_           varchar(300),
    ADD COLUMN introduce_     varchar(500),
    ADD COLUMN user_type      varchar(1),
    ADD COLUMN company_name   varchar(100),
    ADD COLUMN hidden_item    varchar(100),
    ADD COLUMN invitation_by  varchar(12),
    ADD COLUMN connect_state  varchar(1);
CREATE INDEX tm_user_lower_email ON TM_USER (LOWER(email_), user_state, sequence_);

-- Room members (ChatIoChatMember): one row per room (id) and user
-- (sid_assign) with the member's permission ('m' manager, 'n' member, 'r'
-- reader), state ('a' accepted, 'd' declined, 'u' unconfirmed, 'r'
-- requested), notification, read position and unread counters. A user's
-- rooms are found by sid_assign (his one-to-one and assistant chats follow
-- his state; his group chats carry the invited-user mark of TM_CHAT), hence
-- its index.
CREATE TABLE TM_CHAT_MEMBER (
    id                     varchar(12)  NOT NULL,
    sid_assign             varchar(12)  NOT NULL,
    permission_            varchar(1),
    state_                 varchar(1),
    manager_added          varchar(1),
    notice_by_real         varchar(1),
    message_               varchar(500),
    read_message_id        varchar(12),
    exist_invited          integer,
    exist_request          integer,
    exist_contact_request  integer,
    unread_count           integer,
    unread_system_count    integer,
    unread_contact_count   integer,
    unread_mention_count   integer,
    read_info              varchar(50),
    created_by             varchar(12),
    created_time           varchar(31),
    updated_time           varchar(31),
    PRIMARY KEY (id, sid_assign)
);
CREATE INDEX tm_chat_member_sid_assign ON TM_CHAT_MEMBER (sid_assign, state_);

-- Contact labels (ChatIoContactLabel, ChatIoContactIndexLabel): a user's
-- labels (user_id the owner; names unique per owner, which the record checks
-- before every write and the index holds against two writers at once) and
-- the contacts under each label (id the label, sid_assign the contact's
-- user id). Lists read one owner's labels, joined with their contacts, or
-- the labels of one contact; the contact search joins a label's contacts.
CREATE TABLE TMPR_CONTACT_LABEL (
    id            varchar(12)  NOT NULL PRIMARY KEY,
    user_id       varchar(12),
    name_         varchar(50)  NOT NULL,
    color_        varchar(7),
    access_time   varchar(14),
    created_time  varchar(31),
    updated_time  varchar(31)
);
CREATE UNIQUE INDEX tmpr_contact_label_user_name ON TMPR_CONTACT_LABEL (user_id, name_);

CREATE TABLE TMPR_CONTACT_LABEL_USER (
    id            varchar(12)  NOT NULL,
    sid_assign    varchar(12)  NOT NULL,
    created_time  varchar(31),
    updated_time  varchar(31),
    PRIMARY KEY (id, sid_assign)
);
CREATE INDEX tmpr_contact_label_user_sid_assign ON TMPR_CONTACT_LABEL_USER (sid_assign);

-- The members mentioned in a message (ChatIoChatMember's mention counter):
-- one row per message (id) and mentioned user (sid_assign).
CREATE TABLE TT_CHAT_MSG_MENTION_MEMBER (
    id            varchar(12)  NOT NULL,
    sid_assign    varchar(12)  NOT NULL,
    created_time  varchar(31),
    updated_time  varchar(31),
    PRIMARY KEY (id, sid_assign)
);

-- Rooms released to groups (ChatIoReleaseChatToGroup,
-- ChatIoIndexReleaseChatToGroup): one row per room (id) and group, with
-- whether the group's sub groups are included. A room's targets are read by
-- id; the login user's own rooms by their creator.
CREATE TABLE TM_CHAT_RELEASED_TO_GROUP (
    id                 varchar(12)  NOT NULL,
    group_id           varchar(12)  NOT NULL,
    include_sub_group  varchar(1),
    created_time       varchar(31),
    updated_time       varchar(31),
    PRIMARY KEY (id, group_id)
);
CREATE INDEX tm_chat_created_by ON TM_CHAT (created_by);

-- Contacts (ChatIoContactUser, ChatIoContactIndexSearch): a member row's pin
-- mark, set when pin_ holds a non-empty text. The contact record reads it;
-- no record writes it.
ALTER TABLE TM_CHAT_MEMBER ADD COLUMN pin_ text;
