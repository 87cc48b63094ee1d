#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvel::ReportSchema {

// The JSON schema that every AI route is asked to fill for a report. `typeIdsJson` is the
// compact JSON array of the configured note type ids, which becomes the enum of "typeID";
// the overview gets "maxLength" only when a maximum is given.
QString text(const QByteArray &typeIdsJson, std::optional<int> maximumOverviewCharacters);

} // namespace corvel::ReportSchema
