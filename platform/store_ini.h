#pragma once
// The INI form of a key file (store_ini.cpp), for store.cpp, which reads and writes the files.

#include <map>
#include <string>
#include <string_view>

#include "platform/store.h"

namespace halvic::store {

// The values of the [General] group in `data`, added to `values`.
void parseKeyFile(std::string_view data, std::map<std::string, StoredValue>& values);
// Whether `name` is written as it is: letters, digits, "_", "-" and ".".
bool isPlainName(std::string_view name);
// Whether `text` is valid UTF-8 throughout, and so stored as a text, not as bytes.
bool isUtf8(std::string_view text);
// The text of a key file holding `values`; empty for none.
std::string keyFileText(const std::map<std::string, StoredValue>& values);

}  // namespace halvic::store
