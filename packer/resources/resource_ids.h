#pragma once
#include <cstdint>

// The resources of a packed executable beside its attached data (whose type
// and id the launcher shares, in attached/format.h): each of the one type
// and identifier, language neutral.
namespace resource_ids {

inline constexpr std::uint16_t icon_type = 3;         // RT_ICON
inline constexpr std::uint16_t icon_group_type = 14;  // RT_GROUP_ICON
inline constexpr std::uint16_t version_type = 16;     // RT_VERSION
inline constexpr std::uint16_t manifest_type = 24;    // RT_MANIFEST

// The one identifier of each; the icon's images are numbered from it, and
// the icon group names them so.
inline constexpr std::uint16_t only_id = 1;

}  // namespace resource_ids
