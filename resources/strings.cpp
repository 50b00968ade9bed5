#include "resources/strings.h"

#include <atomic>

namespace {

std::atomic<int> currentLanguage{0};

// The table file read as a list of lines: a LANGUAGE line opens a row, TEXT lines fill it.
struct TableLine {
  bool opensLanguage;
  std::uint16_t langId;
  int id;
  const wchar_t* text;
};

constexpr TableLine kTableLines[] = {
#define LANGUAGE(langId, menuName) {true, langId, -1, menuName},
#define TEXT(id, text) {false, 0, id, text},
#include "resources/strings.inc"
#undef LANGUAGE
#undef TEXT
};

// What is wrong with the table file, or null when it is whole. A translator's slip (a missing
// or doubled id, a text before the first language, a row too many) stops the build.
constexpr const char* TableFault() {
  int rows = 0;
  bool seen[kStringSlots] = {};
  auto rowComplete = [&]() {
    for (int id = 0; id < kStringCount; ++id)
      if (!seen[id]) return false;
    return true;
  };
  for (const TableLine& line : kTableLines) {
    if (line.opensLanguage) {
      if (rows > 0 && !rowComplete()) return "a language lacks one of the ids 0 to 30";
      ++rows;
      for (bool& s : seen) s = false;
      if (line.text == nullptr || line.text[0] == 0) return "a language has no menu name";
      continue;
    }
    if (rows == 0) return "a TEXT line comes before the first LANGUAGE line";
    if (line.id < 0 || line.id >= kStringCount) return "a TEXT id is outside 0 to 30";
    if (seen[line.id]) return "a TEXT id appears twice in one language";
    if (line.text == nullptr) return "a TEXT line has no text";
    seen[line.id] = true;
  }
  if (rows != kLanguageCount) return "the table must hold exactly 13 languages";
  if (!rowComplete()) return "a language lacks one of the ids 0 to 30";
  return nullptr;
}

static_assert(TableFault() == nullptr, "resources/strings.inc is not a whole string table");

constexpr std::array<LanguageRow, kLanguageCount> BuildTable() {
  std::array<LanguageRow, kLanguageCount> rows{};
  int row = -1;
  for (const TableLine& line : kTableLines) {
    if (line.opensLanguage) {
      ++row;
      rows[row].langId = line.langId;
      rows[row].menuName = line.text;
    } else {
      rows[row].texts[line.id] = line.text;
    }
  }
  return rows;
}

constexpr std::array<LanguageRow, kLanguageCount> kLanguageTable = BuildTable();

static_assert(kLanguageTable[0].langId == 0x0409, "row 0 is English, the fallback");

}  // namespace

const std::array<LanguageRow, kLanguageCount>& LanguageTable() { return kLanguageTable; }

int CurrentLanguage() { return currentLanguage.load(std::memory_order_relaxed); }

void SetCurrentLanguage(int index) {
  if (index >= 0 && index < kLanguageCount) currentLanguage.store(index, std::memory_order_relaxed);
}

int LanguageIndexFor(std::uint16_t langId) {
  for (int k = 0; k < kLanguageCount; ++k)
    if (kLanguageTable[k].langId == langId) return k;
  return 0;
}

const wchar_t* LocalText(StringId stringId) {
  const int id = static_cast<int>(stringId);
  if (id < 0 || id >= kStringSlots) return L"";
  const wchar_t* text = kLanguageTable[CurrentLanguage()].texts[id];
  if (text == nullptr) text = kLanguageTable[0].texts[id];
  return text ? text : L"";
}
