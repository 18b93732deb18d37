#pragma once
// Stored instrument lists "cfg\*.Sel": one TQuoteTableLayout each. The older
// 40,332-byte form is still read and widened to the current one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "quotechannel/store/quote_table_layout.h"

namespace qerno::channel {

// The layout held by the bytes of a list file: the current form from 40,596 bytes on
// (later bytes ignored), the older form from 40,332 bytes on; nullopt when shorter.
std::optional<TQuoteTableLayout> LayoutFromBytes(std::span<const std::byte> bytes);

// The path of list `fileName` (e.g. "0.自选.Sel") in "cfg\" of the program folder;
// nullopt when the name is not a plain file name.
std::optional<std::filesystem::path> SelFilePath(std::string_view fileName);

// Zeroes the layout, then reads list `fileName` into it. false when the file is missing,
// shorter than the older form (the layout stays zero) or the name is refused.
bool LoadSelFile(std::string_view fileName, TQuoteTableLayout& layout);

// Writes the 40,596 bytes as list `fileName`, creating "cfg\" when missing.
bool SaveSelFile(std::string_view fileName, const TQuoteTableLayout& layout);

// Writes the 40,596 bytes over the start of list `fileName` and keeps whatever the file
// holds after them. false when the name is refused or the file can't be read or written.
bool SaveSelFileKeepingTail(std::string_view fileName, const TQuoteTableLayout& layout);

// When list `listName` + ".Sel" exists and is readable, replaces its column entries by
// `header` and writes it back in the current form. false otherwise.
bool ReplaceSelHeader(std::span<const int32_t, kLayoutFieldCount> header, std::string_view listName);

}  // namespace qerno::channel
