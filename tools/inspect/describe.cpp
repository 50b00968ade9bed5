// corvanth-inspect describe IMAGE: describes an image exactly as a mount would, without anyone
// at the screen, and prints the descriptor, its tables and what would have been shown.
//
// "reason", only when the description failed and errorText is empty, says why a compressed-audio
// track could not be built (a failure the user is told nothing specific about).
//
// Each entry of "messages" is {"kind", "caption", "text"} with "reason" for the mount-failure
// dialog and "flags" for a message box that has them; kind is "MessageBoxW", "MessageBoxA",
// "LoginDialog" or "MountFailureDialog".
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/track_builders.h"
#include "dispatch/dispatch.h"
#include "inspect/commands.h"
#include "mounting/descriptor.h"
#include "mounting/format_params.h"
#include "mounting/tables.h"
#include "platform/bytes.h"
#include "platform/dialogs.h"
#include "platform/text.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Hex(const std::uint8_t* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}

Json ExtentTableJson(const std::uint8_t* table) {
  if (table == nullptr) return nullptr;
  Json extents = Json::array();
  for (std::size_t i = 0, n = ExtentCount(table); i < n; ++i) {
    const Extent e = GetExtent(table, i);
    extents.push_back({{"mode", e.mode},
                       {"flags", e.flags},
                       {"firstSector", e.firstSector},
                       {"endSector", e.endSector},
                       {"bytesPerSector", e.bytesPerSector},
                       {"fileOffset", e.fileOffset}});
  }
  return extents;
}

// Pairs of a u32 and the word after it, entrySize bytes apart: seek entries (first sample,
// offset) and chunk entries (length and type, 64-bit offset).
Json PairsJson(const std::uint8_t* table, std::uint32_t count, std::size_t entrySize,
               bool wideSecond) {
  Json pairs = Json::array();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = table + std::size_t{i} * entrySize;
    const std::uint64_t second =
        wideSecond ? bytes::GetLe64(entry + 4) : std::uint64_t{bytes::GetLe32(entry + 4)};
    pairs.push_back(Json::array({bytes::GetLe32(entry), second}));
  }
  return pairs;
}

Json FormatTableJson(const MountDescriptor& d) {
  if (d.formatTable == 0) return nullptr;
  const std::uint32_t entries = GetParam(d, format_params::kTableEntries);
  if (CarriesSeekTable(d.imageKind))
    return {{"seekEntries", PairsJson(d.FormatTableBlock(), entries, kSeekEntrySize, false)}};
  switch (d.imageKind) {
    case kImageIsz:
      return {{"chunks", PairsJson(d.FormatTableBlock(), entries, kIszChunkEntrySize, true)}};
    case kImageCloneCd: return {{"handle", d.formatTable}};
    default: return nullptr;
  }
}

Json DescriptorJson(const MountDescriptor& d) {
  return {{"processId", d.processId},
          {"threadId", d.threadId},
          {"imageFile", d.imageFile},
          {"sectorSize", d.sectorSize},
          {"reservedOne", d.reservedOne},
          {"dvdVideoByte", d.dvdVideoByte},
          {"mediaKind", d.mediaKind},
          {"imageKind", d.imageKind},
          {"sessionCount", d.sessionCount},
          {"dataTracksScrambled", d.dataTracksScrambled},
          {"sectorCount", d.sectorCount},
          {"formatParams", Hex(d.formatParams.data(), d.formatParams.size())},
          {"extentTable", ExtentTableJson(d.extentTable)},
          {"rawToc", d.rawToc ? Json(Hex(d.rawToc, RawTocSize(d.rawToc))) : Json(nullptr)},
          {"cdText", d.cdText ? Json(Hex(d.cdText, CdTextSize(d.cdText))) : Json(nullptr)},
          {"formatTable", FormatTableJson(d)}};
}

// What a person at the screen would have been shown, answered as no one can: questions get
// "no", the login dialog cannot be shown (so the refused access is reported).
int Record(Json& messages, const platform::ShownMessage& m) {
  Json shown = {{"kind", m.kind},
                {"caption", platform::ToUtf8(m.caption)},
                {"text", platform::ToUtf8(m.text)}};
  if (std::string(m.kind) == "MountFailureDialog") shown["reason"] = platform::ToUtf8(m.detail);
  if (m.flags != 0) shown["flags"] = m.flags;
  messages.push_back(std::move(shown));
  if (std::string(m.kind) == "LoginDialog") return -1;
  return (m.flags & 0xF) == platform::MB_YESNO ? platform::IDNO : platform::IDOK;
}

int Describe(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: corvanth-inspect describe IMAGE\n");
    return 2;
  }
  Json messages = Json::array();
  const platform::MessageSink previous = platform::SetMessageSink(
      [&messages](const platform::ShownMessage& m) { return Record(messages, m); });

  // DescribeImage folds the extension in the caller's buffer.
  const std::wstring given = platform::FromUtf8(args[0]);
  std::vector<wchar_t> path(given.begin(), given.end());
  path.push_back(L'\0');
  MountDescriptor descriptor;
  const ReadResult result = DescribeImage(&descriptor, path.data());
  platform::SetMessageSink(previous);

  Json out = {{"result", static_cast<int>(result)}, {"errorText", platform::ToUtf8(errorText)}};
  // A failure that gave no text of its own: why an audio track could not be built, if that is
  // where it failed.
  if (result != ReadResult::kDone && errorText[0] == L'\0' && *LastBuildReason() != '\0')
    out["reason"] = LastBuildReason();
  out["messages"] = messages;
  out["descriptor"] = DescriptorJson(descriptor);
  if (result == ReadResult::kDone) ReleaseDescriptor(&descriptor);
  std::printf("%s\n", out.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  return 0;
}

const CommandRegistration kDescribe(
    "describe",
    "IMAGE   describe an image as a mount would and print the descriptor as JSON (exit 0 "
    "whenever the JSON is printed; its \"result\" says whether the description succeeded)",
    Describe);

}  // namespace
