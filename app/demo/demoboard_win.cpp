// Placeholder until the loopback board is in.
#include "demoboard.h"

namespace demo {
bool StartDemo(bool, QString* error)
{
    *error = QStringLiteral("not yet");
    return false;
}
namespace testing {
void SetBoardProgram(const QString&) {}
}
} // namespace demo
