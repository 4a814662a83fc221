// The plotted series to a CSV file, with each row's arrival time.
#pragma once

#include <QString>

#include <functional>

namespace plot {

class PlotSession;

// Columns: time (local, ISO 8601 with milliseconds), sample (the row's
// number), then each series for which `shown` holds, by name; a row with
// none of them is left out, a series with no value in a row is an empty
// cell. Values are written shortest so that they read back exactly as
// the float they were kept as. False, with the reason, when the file
// cannot be written; then the old file stays.
bool WriteCsv(const PlotSession& session, const std::function<bool(int)>& shown, const QString& path,
              QString* error);

} // namespace plot
