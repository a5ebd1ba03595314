-- Users of `quellorctl demo`. Their passwords are part of the demo and
-- public: never load this file into a server that others use.
--
--   operator  password "publish"  administrator (right 1)
--   mia       password "labels"   set 160 days ago, so it expires soon
--
-- Loading again changes nothing: a user that exists is left as it is.

BEGIN;

INSERT INTO users (login_name, ad_login_name, authority, user_name, mail_address, department, lang_id)
SELECT 'operator', 'CORP\operator', 1, 'Demo Operator', 'operator@example.org', 'Production', 0
 WHERE NOT EXISTS (SELECT 1 FROM users WHERE lower(login_name) = 'operator' AND flg_delete = 0);

INSERT INTO users (login_name, ad_login_name, authority, user_name, mail_address, department, lang_id)
SELECT 'mia', 'CORP\mia', 0, 'Mia Lindqvist', 'mia@example.org', 'Marketing', 1
 WHERE NOT EXISTS (SELECT 1 FROM users WHERE lower(login_name) = 'mia' AND flg_delete = 0);

SELECT quellor_set_password(user_id, 'publish')
  FROM users WHERE lower(login_name) = 'operator' AND flg_delete = 0 AND passwd_hash IS NULL;

SELECT quellor_set_password(user_id, 'labels')
  FROM users WHERE lower(login_name) = 'mia' AND flg_delete = 0 AND passwd_hash IS NULL;
-- Only a password set just now, in this transaction, is backdated.
UPDATE users SET passwd_update_time = now() - interval '160 days'
 WHERE lower(login_name) = 'mia' AND flg_delete = 0 AND passwd_update_time = now();

COMMIT;
