// The dialog-initialisation record of template 100: one entry for the
// link IDC_LINK_WEBSITE, then the end mark. Little-endian, as the window
// layer reads it.
#include "resource.h"

#include <QByteArray>
#include <array>
#include <cstddef>

namespace {

// The link's four tagged properties; UTF-8, no terminating NUL.
constexpr char kLinkData[] =
    "<MFCLink_Url>https://lumeo.example/</MFCLink_Url>"
    "<MFCLink_UrlPrefix></MFCLink_UrlPrefix>"
    "<MFCLink_Tooltip></MFCLink_Tooltip>"
    "<MFCLink_FullTextTooltip>FALSE</MFCLink_FullTextTooltip>";
constexpr std::size_t kLinkDataSize = sizeof kLinkData - 1;

constexpr unsigned kLinkId = IDC_LINK_WEBSITE;
constexpr unsigned kInitControl = 0x037C;

constexpr std::size_t kRecordSize = 2 + 2 + 4 + kLinkDataSize + 2;

constexpr std::array<char, kRecordSize> MakeAboutRecord()
{
    std::array<char, kRecordSize> r{};
    std::size_t at = 0;
    auto put = [&r, &at](unsigned long value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            r[at++] = char((value >> (8 * i)) & 0xFF);
    };
    put(kLinkId, 2);
    put(kInitControl, 2);
    put(kLinkDataSize, 4);
    for (std::size_t i = 0; i < kLinkDataSize; ++i)
        r[at++] = kLinkData[i];
    put(0, 2);  // end of list
    return r;
}

constexpr std::array<char, kRecordSize> kAboutRecord = MakeAboutRecord();
static_assert(kAboutRecord[0] == char(0x06) && kAboutRecord[1] == char(0x04), "control 1030");
static_assert(kAboutRecord[2] == char(0x7C) && kAboutRecord[3] == char(0x03), "message 0x037C");

} // namespace

QByteArray FindDialogInit(int id)
{
    if (id == IDD_ABOUTBOX)
        return QByteArray::fromRawData(kAboutRecord.data(), qsizetype(kAboutRecord.size()));
    return {};
}
