#include "shell/status_item.h"

#include <array>
#include <cmath>
#include <numbers>

#include "shell/popover.h"

namespace vantly {

namespace {

struct Vertex {
  double x, y;
};

// Ten corners, alternating outer and inner, starting at the top point.
std::array<Vertex, 10> star_outline() {
  constexpr double centre_x = 16.0, centre_y = 17.4, outer = 16.0, inner = outer * 0.382;
  std::array<Vertex, 10> corners{};
  for (int i = 0; i < 10; ++i) {
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const double radius = i % 2 == 0 ? outer : inner;
    corners[i] = {centre_x + radius * std::cos(angle), centre_y + radius * std::sin(angle)};
  }
  return corners;
}

bool inside(const std::array<Vertex, 10>& polygon, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Vertex& a = polygon[i];
    const Vertex& b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

}  // namespace

platform::RgbaImage star_icon() {
  // Coverage from 4 x 4 samples per pixel gives the edges a smooth alpha.
  constexpr int samples = 4;
  const auto outline = star_outline();
  platform::RgbaImage image{status_icon_size, status_icon_size, {}};
  image.pixels.assign(status_icon_size * status_icon_size * 4, 0);
  for (int py = 0; py < status_icon_size; ++py) {
    for (int px = 0; px < status_icon_size; ++px) {
      int covered = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          covered += inside(outline, px + (sx + 0.5) / samples, py + (sy + 0.5) / samples);
        }
      }
      image.pixels[(py * status_icon_size + px) * 4 + 3] =
          static_cast<std::uint8_t>(covered * 255 / (samples * samples));
    }
  }
  return image;
}

platform::StatusItemSpec status_item_spec(platform::Host& host) {
  return platform::StatusItemSpec{
      .id = std::string(status_item_id),
      .tooltip = std::string(status_item_tooltip),
      .icon = star_icon(),
      .icon_is_template = true,
      .on_event = [&host](const platform::TrayEvent& event) { handle_status_item_event(host, event); },
  };
}

}  // namespace vantly
