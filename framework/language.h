// The toolkit's own texts (standard dialogs, context menus) in the
// program's language, whatever the system locale says.
#pragma once

#include <QString>

namespace fw {

// Installs the toolkit's translations for `locale` (e.g. "zh_CN") on the
// running application; false when they are not installed on the system.
bool LoadToolkitTranslations(const QString& locale);

} // namespace fw
