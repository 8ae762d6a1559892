// What a person sees of one program's windows, frame after frame, for the
// end-to-end tests: `screen_frames <pid>` looks at the screen every few
// milliseconds and prints one JSON line per look until it is stopped:
//   {"ms":12,"windows":[{"role":"splash","x":0,"y":0,"width":720,"height":440,
//     "colours":1,"rightColours":1,"colour":"#2a2f3a"}]}
// "colours" counts the colours on screen where the window lies (up to 1000),
// "rightColours" those in its right 45 %, "colour" is its one colour when it
// shows only one. A look while a window came, went or moved is not printed.
// Taken from the screen itself (not the window), so a window covered by
// another shows what covers it. Fast enough (unlike one screenshot tool run
// per look) to see a window's first frames.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

struct ProgramWindow {
  Window id = 0;
  std::string role;
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ProgramWindow&) const = default;
};

// Windows that go while they are asked about raise X errors: such a look is
// dropped, never the helper.
bool x_error_seen = false;
int note_x_error(Display*, XErrorEvent*) {
  x_error_seen = true;
  return 0;
}

std::optional<unsigned long> cardinal_property(Display* display, Window window, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, name, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) != Success)
    return std::nullopt;
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (type != XA_CARDINAL || format != 32 || count != 1) return std::nullopt;
  return *reinterpret_cast<unsigned long*>(data);
}

std::string string_property(Display* display, Window window, Atom name) {
  XTextProperty text{};
  if (!XGetTextProperty(display, window, &text, name) || !text.value) return {};
  std::string value(reinterpret_cast<char*>(text.value), text.nitems);
  XFree(text.value);
  return value;
}

// The program's viewable windows: top-level ones and the clients inside the
// window manager's frames.
std::vector<ProgramWindow> program_windows(Display* display, unsigned long pid) {
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  const Atom wm_role = XInternAtom(display, "WM_WINDOW_ROLE", False);
  const Window root = DefaultRootWindow(display);
  std::vector<ProgramWindow> found;
  const auto look_at = [&](Window window, auto&& look_inside, int depth) -> void {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return;
    if (cardinal_property(display, window, wm_pid) == pid) {
      ProgramWindow shown{window, string_property(display, window, wm_role), 0, 0, attributes.width, attributes.height};
      Window child = 0;
      XTranslateCoordinates(display, window, root, 0, 0, &shown.x, &shown.y, &child);
      found.push_back(shown);
      return;
    }
    if (depth == 0) return;
    Window parent = 0, unused = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &unused, &parent, &children, &count)) return;
    std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    for (unsigned int i = 0; i < count; ++i) look_inside(children[i], look_inside, depth - 1);
  };
  Window parent = 0, unused = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &unused, &parent, &children, &count)) return found;
  std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
  for (unsigned int i = 0; i < count; ++i) look_at(children[i], look_at, 2);
  return found;
}

struct Colours {
  std::size_t count = 0;
  std::uint32_t first = 0;
};

// Distinct colours of a part of the image, counted up to `most`.
Colours count_colours(const XImage& image, int left, int top, int right, int bottom, std::size_t most) {
  std::unordered_set<std::uint32_t> seen;
  Colours colours;
  for (int y = top; y < bottom && seen.size() < most; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line);
    std::uint32_t last = 0xffffffff;
    for (int x = left; x < right; ++x) {
      const std::uint32_t pixel = row[x] & 0xffffff;
      if (pixel == last) continue;
      last = pixel;
      if (seen.empty()) colours.first = pixel;
      seen.insert(pixel);
      if (seen.size() >= most) break;
    }
  }
  colours.count = seen.size();
  return colours;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_frames <pid>\n");
    return 2;
  }
  const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) {
    std::fprintf(stderr, "screen_frames: no X display\n");
    return 1;
  }
  XSetErrorHandler(note_x_error);
  const Window root = DefaultRootWindow(display.get());
  const int screen_width = DisplayWidth(display.get(), DefaultScreen(display.get()));
  const int screen_height = DisplayHeight(display.get(), DefaultScreen(display.get()));
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    x_error_seen = false;
    const auto windows = program_windows(display.get(), pid);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::string line = "{\"ms\":" + std::to_string(ms) + ",\"windows\":[";
    // XDestroyImage is a macro.
    std::unique_ptr<XImage, int (*)(XImage*)> image(nullptr, [](XImage* taken) { return XDestroyImage(taken); });
    if (!windows.empty()) {
      image.reset(XGetImage(display.get(), root, 0, 0, screen_width, screen_height, AllPlanes, ZPixmap));
    }
    const bool same_windows = program_windows(display.get(), pid) == windows;
    if (x_error_seen || !same_windows || (!windows.empty() && (!image || image->bits_per_pixel != 32))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const ProgramWindow& window = windows[i];
      const int left = std::clamp(window.x, 0, screen_width), right = std::clamp(window.x + window.width, 0, screen_width);
      const int top = std::clamp(window.y, 0, screen_height), bottom = std::clamp(window.y + window.height, 0, screen_height);
      const Colours all = count_colours(*image, left, top, right, bottom, 1000);
      const Colours right_part = count_colours(*image, std::max(left, right - (right - left) * 45 / 100), top, right, bottom, 1000);
      char colour[16] = "";
      if (all.count == 1) std::snprintf(colour, sizeof colour, "#%06x", all.first);
      line += (i ? ",{" : "{") + std::string("\"role\":\"") + window.role + "\",\"x\":" + std::to_string(window.x) +
              ",\"y\":" + std::to_string(window.y) + ",\"width\":" + std::to_string(window.width) +
              ",\"height\":" + std::to_string(window.height) + ",\"colours\":" + std::to_string(all.count) +
              ",\"rightColours\":" + std::to_string(right_part.count) + ",\"colour\":\"" + colour + "\"}";
    }
    line += "]}\n";
    if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
}
