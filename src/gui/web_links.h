#pragma once

#include <string_view>

// The project's web addresses, opened in the browser by the window's icon buttons.
namespace web_links {

inline constexpr std::string_view site_base_url = "https://quelm.gg";
inline constexpr std::string_view community_chat_url = "https://discord.gg/quelm";
inline constexpr std::string_view patreon_page_url = "https://www.patreon.com/quelm";

}  // namespace web_links
