#include "Fields.h"

namespace qctl {

json FieldsJson(Fields const& fields)
{
    json out = json::object();
    for (auto const& f : fields)
        out[f.first] = f.second;
    return out;
}

void PrintFields(Fields const& fields, std::string const& indent)
{
    Table table({"FIELD", "VALUE"});
    for (auto const& f : fields)
        table.Add({f.first, f.second.is_string() ? f.second.get<std::string>()
                    : f.second.is_null()            ? std::string("-")
                                                    : f.second.dump()});
    table.Print(indent);
}

Fields PublishJobFields(ST_PUBLISH_JOB_INFO const& p)
{
    return {
        {"publish_job_id", p.publish_job_id},
        {"basic_job_id", p.basic_job_id},
        {"publisher_id", p.publisher_id},
        {"create_time", TimeJson(p.create_time)},
        {"published_time", TimeJson(p.published_time)},
        {"update_time", TimeJson(p.update_time)},
        {"publish_count", p.publish_count},
        {"publish_type", p.column_7},
        {"publish_status", p.publish_status},
        {"status_factor", p.status_factor},
        {"publish_result", p.publish_result},
        {"ext_result", p.ext_result},
        {"priority", p.column_12},
        {"publish_success_count", p.publish_success_count},
        {"publish_error_count", p.publish_error_count},
        {"publish_out_count", p.publish_out_count},
        {"publish_ready_time", TimeJson(p.column_16)},
        {"publish_start_time", TimeJson(p.column_17)},
        {"takeout_time", TimeJson(p.column_18)},
        {"client_host", TextJson(p.column_19)},
        {"status_message", TextJson(p.column_20)},
        {"flg_publish_ready", p.column_21},
        {"flg_registered_list", p.column_22},
        {"flg_delete", p.column_23},
        {"job_operation", p.column_24},
        {"flg_republished", p.column_25},
        {"republish_source_id", p.column_26},
        {"ext_info", TextJson(p.column_27)},
        {"process_time", p.process_time},
        {"retry_count", p.column_29},
        {"ext_status", p.column_30},
    };
}

Fields BasicJobFields(ST_BASIC_JOB_INFO const& b)
{
    return {
        {"basic_job_id", b.basic_job_id},
        {"job_name", TextJson(b.job_name)},
        {"job_id", TextJson(b.job_id)},
        {"publication_id", TextJson(b.publication_id)},
        {"load_stacker", b.load_stacker},
        {"eject_stacker", b.eject_stacker},
        {"job_create_time", b.job_create_time},
        {"disk_type", b.disk_type},
        {"write_type", b.write_type},
        {"title", TextJson(b.title)},
        {"file_system", b.file_system},
        {"job_type", b.job_type},
        {"write_confirmation", b.write_confirmation},
        {"write_speed", b.write_speed},
        {"write_data_size", TextJson(b.write_data_size)},
        {"disc_data_size", b.disc_data_size},
        {"specific_data_size", b.specific_data_size},
        {"finalize", b.finalize},
        {"ink_dry_time", b.ink_dry_time},
        {"print_mode", b.print_mode},
        {"file_list_file_path", TextJson(b.file_list_file_path)},
        {"flg_delete_data", b.flg_delete_data},
        {"flg_republishable_job", b.flg_republishable_job},
        {"spool_size", b.spool_size},
        {"flg_delete", b.flg_delete},
        {"publisher_name", TextJson(b.publisher_name)},
        {"publish_mode", b.publish_mode},
        {"print_quality", b.print_quality},
    };
}

Fields UserFields(ST_USER_VALUES const& u)
{
    return {
        {"user_id", u.column_0},
        {"login_name", TextJson(u.column_1)},
        {"ad_login_name", TextJson(u.column_2)},
        {"authority", u.column_3},
        {"group_id", u.column_4},
        {"user_name", TextJson(u.column_5)},
        {"mail_address", TextJson(u.column_6)},
        {"department", TextJson(u.column_7)},
        {"note", TextJson(u.column_8)},
        {"lang_id", u.column_9},
        {"flg_mail_notice", u.column_10},
        {"passwd_update_time", TimeJson(u.column_11)},
        {"create_time", TimeJson(u.column_12)},
        {"update_time", TimeJson(u.column_13)},
        {"flg_send_expire_email", u.column_14},
        {"flg_change_passwd", u.column_15},
        {"last_login_time", TimeJson(u.column_16)},
        {"phone_number", TextJson(u.column_17)},
        {"ad_domain", TextJson(u.column_18)},
        {"delete_time", TimeJson(u.column_19)},
        {"flg_delete", u.column_20},
    };
}

} // namespace qctl
