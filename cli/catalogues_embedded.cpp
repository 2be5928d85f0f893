// The catalogues the build embeds, compiled from cs.po and sk.po (po/embed_catalogue.cmake).

#include "cli/l10n.h"

extern "C" const unsigned char kHalvicCatalogue_cs[];
extern "C" const std::size_t kHalvicCatalogue_csSize;
extern "C" const unsigned char kHalvicCatalogue_sk[];
extern "C" const std::size_t kHalvicCatalogue_skSize;

namespace halvic::cli {

const catalogue::Embedded* embeddedCatalogues(std::size_t& count) {
  static const catalogue::Embedded kCatalogues[] = {
      {"cs", kHalvicCatalogue_cs, kHalvicCatalogue_csSize},
      {"sk", kHalvicCatalogue_sk, kHalvicCatalogue_skSize},
  };
  count = std::size(kCatalogues);
  return kCatalogues;
}

}  // namespace halvic::cli
