/*
 * Sorts the errno of a failed open into missing, forbidden or otherwise failed; 0 too gives
 * OpenFailed.
 */
#include "deviceerror.h"

#include <cerrno>

namespace comm {

DeviceError::Kind DeviceError::OpenKind(int sysErrno)
{
    switch (sysErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Kind::NotFound;
    case EACCES:
    case EPERM:
        return Kind::NoPermission;
    default:
        return Kind::OpenFailed;
    }
}

} // namespace comm
