/*
 * Owns a list of log records, each with its own copies of the texts. Add fills a fresh record from
 * the caller's, which stays untouched, and appends it; FreeLogInfo serves both a record that was
 * never appended and the stored ones.
 */
#include "quellor_dal/QlrListLog.h"

#include <new>

#include "internal/Columns.h"
#include "internal/Record.h"

namespace {

constexpr auto kTexts =
    qdal::columns::TextsOf<qdal::columns::CountTexts(qdal::columns::kLogsFields)>(qdal::columns::kLogsFields);

using Element = qdal::Owned<ST_LOG_INFO, &CQlrListLog::FreeLogInfo>;

} // namespace

CQlrListLog::CQlrListLog() { }

CQlrListLog::~CQlrListLog() { CQlrListLog::RemoveAll(); }

void CQlrListLog::InitLogInfo(ST_LOG_INFO* info)
{
    if (info != nullptr)
        *info = ST_LOG_INFO();
}

void CQlrListLog::FreeLogInfo(ST_LOG_INFO* info)
{
    if (info == nullptr)
        return;
    qdal::ReleaseTexts(*info, kTexts);
    InitLogInfo(info);
}

void CQlrListLog::RemoveAll() { qdal::ReleaseAll<ST_LOG_INFO, &CQlrListLog::FreeLogInfo>(*this); }

bool CQlrListLog::Add(ST_LOG_INFO const& info)
{
    // The parentheses value-initialise the record, so its text pointers are null if it is released
    // before the copy.
    Element element(new (std::nothrow) ST_LOG_INFO());
    if (!element || !qdal::ReplaceRecord(*element, info, kTexts))
        return false;
    return qdal::Append(*this, element);
}
