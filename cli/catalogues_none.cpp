// The build that finds its catalogues through the system's gettext embeds none.

#include "cli/l10n.h"

namespace halvic::cli {

const catalogue::Embedded* embeddedCatalogues(std::size_t& count) {
  count = 0;
  return nullptr;
}

}  // namespace halvic::cli
