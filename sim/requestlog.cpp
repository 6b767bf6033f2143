/*
 * Keeps numbered request records in memory behind one mutex; clearing empties the list but the
 * numbering carries on.
 */
#include "requestlog.h"

void RequestLog::append(QJsonObject record)
{
    std::lock_guard<std::mutex> lock(mutex);
    record.insert("seq", ++sequence);
    entries.append(record);
}

QJsonArray RequestLog::records() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
}

void RequestLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    entries = QJsonArray();
}
