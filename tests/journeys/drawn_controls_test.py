"""Selects and check boxes in the real window are drawn in the theme's colours.

WebKitGTK draws form controls in the GTK theme's own look unless the page
draws them itself, and a browser that honours the stylesheet's colours
(Chromium) hides the difference. So this reads the pixels of the real
window's screenshots: in the light and the dark theme, at the smallest and
the largest text size, the Settings panel's select (fill, border, chevron,
height) and its check boxes (unticked and ticked, with the check mark) must
show the colours of the theme's tokens as the page computes them, and
keyboard focus must still draw the accent ring around both; the Data tab's
select and the import preview's select and check boxes likewise.

The open list of a select is drawn by GTK itself, in a popup window of its
own: it must be dark while the page is dark and light while it is light,
with "System" following the system (GTK's settings of the session, light
or dark) however often the theme has changed before.

Run under tests/platform/linux/desktop_session.sh with /usr/bin/python3
(see CMakeLists.txt). Each checked screenshot is kept under
$QUILLORY_ARTIFACTS/journeys/.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkPixbuf, GdkX11  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from journey_window import ARTIFACTS, DEADLINE, Window, wait_for  # noqa: E402

PASSWORD = "correct horse battery staple"

CHROME_EXPORT = """name,url,username,password,note
Mail,https://mail.example.com/login,ann@example.com,chrome-mail-pw,
Forum,https://forum.example.org,ann_f,chrome-forum-pw,
"""

# A colour drawn from a token comes back exactly from the screenshot; a few
# units of slack cover rounding in the engine's compositing.
SLACK = 3


def hex_colour(text):
    text = text.strip().lstrip("#")
    if len(text) == 3:
        text = "".join(c * 2 for c in text)
    if len(text) != 6:
        raise AssertionError(f"not a hex colour token: {text!r}")
    return tuple(int(text[i : i + 2], 16) for i in (0, 2, 4))


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


def blend_of(pixel, a, b):
    """Whether the pixel is a mix of colours a and b (within SLACK): the
    anti-aliased edge of a stroke of one drawn on the other."""
    span = [y - x for x, y in zip(a, b)]
    length = sum(s * s for s in span)
    t = 0 if length == 0 else sum((p - x) * s for p, x, s in zip(pixel, a, span)) / length
    t = min(1.0, max(0.0, t))
    nearest = tuple(x + t * s for x, s in zip(a, span))
    return distance(pixel, nearest) <= SLACK + 1


class Picture:
    """A screenshot's pixels, read by GdkPixbuf."""

    def __init__(self, png):
        loader = GdkPixbuf.PixbufLoader.new_with_type("png")
        loader.write(png)
        loader.close()
        image = loader.get_pixbuf()
        self.width, self.height = image.get_width(), image.get_height()
        self._data, self._stride, self._channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()

    def at(self, x, y):
        x, y = int(x), int(y)
        offset = y * self._stride + x * self._channels
        return tuple(self._data[offset : offset + 3])

    def box(self, left, top, right, bottom):
        """Every pixel whose centre lies inside the rectangle."""
        return [
            self.at(x, y)
            for y in range(int(top + 0.5), int(bottom + 0.5))
            for x in range(int(left + 0.5), int(right + 0.5))
        ]

    def nearest_to(self, colour, pixels):
        return min(pixels, key=lambda pixel: distance(pixel, colour))


# The geometry of a control as the page lays it out, with the root font size
# (the text scale) and the tokens of the theme in force.
MEASURE = """
const [element] = arguments;
const rect = element.getBoundingClientRect();
const root = getComputedStyle(document.documentElement);
const tokens = {};
for (const name of ["--bg", "--panel", "--fg", "--muted", "--line", "--accent"]) tokens[name] = root.getPropertyValue(name);
return {
  left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, width: rect.width, height: rect.height,
  rem: parseFloat(root.fontSize), em: parseFloat(getComputedStyle(element).fontSize),
  ratio: window.devicePixelRatio, tokens, checked: element.checked === true,
};
"""


class DrawnControls(unittest.TestCase):
    def setUp(self):
        self.w = Window("DrawnControls")
        self.addCleanup(self.w.close)
        exports = pathlib.Path(tempfile.mkdtemp(prefix="quillory-drawn-"))
        self.addCleanup(shutil.rmtree, exports, True)
        self.export = exports / "export.csv"
        self.export.write_text(CHROME_EXPORT)

    def test_selects_and_check_boxes_are_drawn_in_the_theme_tokens(self):
        w = self.w
        w.create_vault(PASSWORD)
        w.open_settings()
        seen = {}
        for theme, size, scale in (("Light", "Small", "0.9"), ("Dark", "Extra large", "1.25"),
                                   ("Dark", "Small", "0.9"), ("Light", "Extra large", "1.25")):
            with self.subTest(theme=theme, size=size):
                w.click("tab", "Settings")
                w.choose("Theme", theme)
                w.choose("Text size", size)
                w.wait(
                    "const html = document.documentElement;"
                    "return html.dataset.theme === arguments[0] && html.style.getPropertyValue('--text-scale') === arguments[1]",
                    DEADLINE,
                    theme.lower(),
                    scale,
                )
                name = f"{theme.lower()}-{size.lower().replace(' ', '-')}"
                seen[(theme, size)] = tokens = self.check_settings_tab(name)
                self.check_data_tab_and_import(name, tokens)
        # The two themes were really told apart: their fills differ.
        fills = {tokens["--bg"] for tokens in seen.values()}
        self.assertEqual(len(fills), 2, fills)
        self.assertEqual(w.problems(), [])

    def check_settings_tab(self, name):
        """The first select (with its focus ring and its height beside a text
        field) and the generator's check boxes; gives the theme's tokens."""
        w = self.w
        self.screen = name
        select = w.find("combobox", "Auto-lock")
        unticked = w.find("checkbox", "Avoid look-alikes")
        ticked = w.find("checkbox", "Lowercase")
        field = w.find("textbox", "Current password")
        self.assertFalse(w.js("return arguments[0].checked", unticked), "Avoid look-alikes starts unticked")
        self.assertTrue(w.js("return arguments[0].checked", ticked), "Lowercase starts ticked")

        # The select, at the top of the panel, focused from the Settings tab by keyboard.
        w.js("arguments[0].scrollIntoView({ block: 'center' })", select)
        w.js("document.getElementById('settings-tab-settings').focus()")
        w.press("Tab")
        w.wait("return document.activeElement === arguments[0]", DEADLINE, select)
        picture = self.shoot(f"{name}-select")
        geometry = w.js(MEASURE, select)
        tokens = {key: hex_colour(value) for key, value in geometry["tokens"].items()}
        self.assertEqual(geometry["ratio"], 1)
        self.check_select(picture, geometry, tokens)
        self.check_focus_ring(picture, geometry, tokens)
        self.assertLessEqual(
            abs(geometry["height"] - w.js(MEASURE, field)["height"]), 1, "a select is as tall as a text field"
        )

        # The check boxes of the generator, lower down.
        w.js("arguments[0].scrollIntoView({ block: 'center' })", unticked)
        w.js("document.activeElement.blur()")
        picture = self.shoot(f"{name}-check-boxes")
        self.check_unticked(picture, w.js(MEASURE, unticked), tokens)
        self.check_ticked(picture, w.js(MEASURE, ticked), tokens)
        w.js("arguments[0].focus()", w.find("checkbox", "Symbols"))
        w.press("Tab")
        w.wait("return document.activeElement === arguments[0]", DEADLINE, unticked)
        self.check_focus_ring(self.shoot(f"{name}-check-box-focused"), w.js(MEASURE, unticked), tokens)
        return tokens

    def check_data_tab_and_import(self, name, tokens):
        """The Data tab's select, then the import preview's select and check
        boxes (one of them unticked by a click); ends on the Data tab."""
        w = self.w
        self.screen = name
        w.click("tab", "Data")
        select = w.find("combobox", "Keep last N backups")
        self.check_select(self.shoot(f"{name}-data-tab"), w.js(MEASURE, select), tokens)

        w.queue_file_choice(self.export)
        w.click("button", "Import from CSV\u2026")
        panel = w.find("form", "Import preview")
        tag = w.find("checkbox", "Tag imported entries 'imported'", within=panel)
        w.click_element(tag)
        w.wait("return !arguments[0].checked", DEADLINE, tag)
        w.js("document.activeElement.blur()")
        picture = self.shoot(f"{name}-import")
        self.check_select(picture, w.js(MEASURE, w.find("combobox", "Category (required)", within=panel)), tokens)
        self.check_unticked(picture, w.js(MEASURE, tag), tokens)
        self.check_ticked(picture, w.js(MEASURE, w.find("checkbox", "Skip duplicates", within=panel)), tokens)
        w.click("button", "Cancel", within=panel)
        w.find("region", "Settings")

    def report(self, what, measured, token, tokens):
        """Prints a measured colour beside the token it should be, for the log."""
        print(f"  {self.screen}: {what} {'#%02x%02x%02x' % measured} ({token} {'#%02x%02x%02x' % tokens[token]})")

    def shoot(self, name):
        return Picture(self.w.screenshot(name).read_bytes())

    def check_select(self, picture, g, tokens):
        middle = (g["top"] + g["bottom"]) / 2
        # The fill, in the padding before the text.
        fill = picture.at(g["left"] + 4, middle)
        self.report("select fill", fill, "--bg", tokens)
        self.assertLessEqual(distance(fill, tokens["--bg"]), SLACK, "select fill")
        # A 1px border in the line colour, top and bottom, drawn by the page.
        for edge in (g["top"], g["bottom"] - 1):
            column = [picture.at((g["left"] + g["right"]) / 2, y) for y in range(int(edge) - 1, int(edge) + 2)]
            border = picture.nearest_to(tokens["--line"], column)
            self.report("select border", border, "--line", tokens)
            self.assertLessEqual(distance(border, tokens["--line"]), SLACK, f"select border at {edge}")
        # The chevron: strokes in the muted colour on the fill, and nothing else,
        # in its box at the right (.7rem from the edge, two halves of .32em).
        half = 0.32 * g["em"]
        chevron = picture.box(
            g["right"] - 0.7 * g["rem"] - 2 * half - 2, middle - half, g["right"] - 0.7 * g["rem"] + 2, middle + half
        )
        self.report("chevron", picture.nearest_to(tokens["--muted"], chevron), "--muted", tokens)
        strokes = [p for p in chevron if distance(p, tokens["--muted"]) <= SLACK]
        self.assertGreaterEqual(len(strokes), 4, "the chevron's strokes are drawn in the muted colour")
        foreign = [p for p in chevron if not blend_of(p, tokens["--bg"], tokens["--muted"])]
        self.assertEqual(foreign, [], "the chevron's box holds only the fill and the chevron")

    def check_unticked(self, picture, g, tokens):
        self.assertFalse(g["checked"])
        # Its middle is the fill; nearer the rounded corners the border's
        # edge blends in, and nothing else.
        quarter = g["width"] / 4
        centre = picture.box(g["left"] + quarter, g["top"] + quarter, g["right"] - quarter, g["bottom"] - quarter)
        self.assertTrue(centre)
        self.report("unticked box fill", picture.at((g["left"] + g["right"]) / 2, (g["top"] + g["bottom"]) / 2), "--bg", tokens)
        self.assertEqual([p for p in centre if distance(p, tokens["--bg"]) > SLACK], [], "unticked box fill")
        inside = picture.box(g["left"] + 1, g["top"] + 1, g["right"] - 1, g["bottom"] - 1)
        foreign = [p for p in inside if not blend_of(p, tokens["--bg"], tokens["--muted"])]
        self.assertEqual(foreign, [], "an unticked box holds only its fill and border")
        middle = (g["top"] + g["bottom"]) / 2
        row = [picture.at(x, middle) for x in range(int(g["left"]) - 1, int(g["left"]) + 2)]
        border = picture.nearest_to(tokens["--muted"], row)
        self.report("unticked box border", border, "--muted", tokens)
        self.assertLessEqual(distance(border, tokens["--muted"]), SLACK, "box border")

    def check_ticked(self, picture, g, tokens):
        self.assertTrue(g["checked"])
        inside = picture.box(g["left"] + 2, g["top"] + 2, g["right"] - 2, g["bottom"] - 2)
        fill = [p for p in inside if distance(p, tokens["--accent"]) <= SLACK]
        mark = [p for p in inside if distance(p, tokens["--panel"]) <= SLACK]
        self.report("ticked box fill", picture.nearest_to(tokens["--accent"], inside), "--accent", tokens)
        self.report("check mark", picture.nearest_to(tokens["--panel"], inside), "--panel", tokens)
        self.assertGreater(len(fill), len(inside) // 2, "a ticked box is filled with the accent")
        self.assertGreaterEqual(len(mark), 4, "the check mark is drawn in the panel colour")
        foreign = [p for p in inside if not blend_of(p, tokens["--accent"], tokens["--panel"])]
        self.assertEqual(foreign, [], "a ticked box holds only the fill and the mark")

    def check_focus_ring(self, picture, g, tokens):
        # The outline: .125rem wide, .125rem outside the border box.
        ring = 0.1875 * g["rem"]
        middle = (g["top"] + g["bottom"]) / 2
        for x in (g["left"] - ring, g["right"] + ring):
            ring_pixel = picture.nearest_to(tokens["--accent"], [picture.at(x + dx, middle) for dx in (-1, 0, 1)])
            self.report("focus ring", ring_pixel, "--accent", tokens)
            self.assertLessEqual(distance(ring_pixel, tokens["--accent"]), SLACK, "focus ring")


def relative_luminance(colour):
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def viewable_windows(kind):
    """The X ids of the viewable top-level windows of type `kind` (e.g. COMBO)."""
    listed = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=DEADLINE).stdout
    found = []
    for window in re.findall(r"^\s+(0x[0-9a-f]+) ", listed, re.MULTILINE):
        # A window may go away between the listing and these questions.
        state = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=DEADLINE).stdout
        if "Map State: IsViewable" not in state:
            continue
        types = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True,
                               timeout=DEADLINE).stdout
        if f"_NET_WM_WINDOW_TYPE_{kind}" in types:
            found.append(int(window, 16))
    return found




def settled_pixels(window_id):
    """The window's pixels once it has been drawn: not all one colour, and
    alike in two captures in a row."""
    Gdk.init([])
    window = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), window_id)
    previous = None
    deadline = time.monotonic() + DEADLINE
    while True:
        image = Gdk.pixbuf_get_from_window(window, 0, 0, window.get_width(), window.get_height())
        data = image.get_pixels() if image is not None else b""
        drawn = len(set(data[i : i + 3] for i in range(0, len(data) - 2, 3 * 7))) > 1
        if drawn and data == previous:
            return image
        if time.monotonic() > deadline:
            raise AssertionError("the popup was never drawn")
        previous = data
        time.sleep(0.05)


class SelectPopups(unittest.TestCase):
    """The open list of a select follows the page's theme, on a light and on
    a dark system."""

    def open_window(self, system_dark):
        config = pathlib.Path(tempfile.mkdtemp(prefix="quillory-gtk-config-"))
        self.addCleanup(shutil.rmtree, config, True)
        (config / "gtk-3.0").mkdir()
        (config / "gtk-3.0" / "settings.ini").write_text(
            "[Settings]\ngtk-enable-animations=0\n"
            f"gtk-application-prefer-dark-theme={1 if system_dark else 0}\n"
        )
        w = Window(f"SelectPopups-{'dark' if system_dark else 'light'}-system",
                   extra_env={"XDG_CONFIG_HOME": os.fspath(config)})
        self.addCleanup(w.close)
        return w

    def test_the_open_list_of_a_select_is_dark_exactly_when_the_page_is(self):
        for system_dark in (False, True):
            w = self.open_window(system_dark)
            w.create_vault(PASSWORD)
            w.open_settings()
            # Each theme after another: "System" must not keep what came before.
            for theme, dark in (("Dark", True), ("System", system_dark), ("Light", False),
                                ("System", system_dark)):
                with self.subTest(system="dark" if system_dark else "light", theme=theme):
                    w.click("tab", "Settings")
                    w.choose("Theme", theme)
                    w.wait("return arguments[0] === (getComputedStyle(document.documentElement).colorScheme === 'dark')",
                           DEADLINE, dark)
                    background, text = self.open_list_colours(w, f"{'dark' if system_dark else 'light'}-system-{theme.lower()}")
                    print(f"  {theme} on a {'dark' if system_dark else 'light'} system: list "
                          f"{'#%02x%02x%02x' % background}, text {'#%02x%02x%02x' % text}")
                    if dark:
                        self.assertLess(relative_luminance(background), 0.1, "a dark list")
                        self.assertGreater(relative_luminance(text), 0.5, "light text on it")
                    else:
                        self.assertGreater(relative_luminance(background), 0.7, "a light list")
                        self.assertLess(relative_luminance(text), 0.2, "dark text on it")
            self.assertEqual(w.problems(), [])

    def open_list_colours(self, w, name):
        """Opens the Auto-lock select's list with a click of the pointer (the
        driver's click does not open it) and gives the list's background (its
        most common colour) and text colour (the one farthest from it); the
        list is closed again with Escape."""
        select = w.find("combobox", "Auto-lock")
        w.js("arguments[0].scrollIntoView({ block: 'center' })", select)
        box = w.js("const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]",
                   select)
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillory$"],
                                                 capture_output=True, text=True, timeout=DEADLINE).stdout.split(),
                          "the Quillory window")[0]
        subprocess.run(["xdotool", "mousemove", "--window", window, str(int(box[0])), str(int(box[1])), "click", "1"],
                       check=True, timeout=DEADLINE)
        (popup,) = wait_for(lambda: viewable_windows("COMBO"), "the select's list")
        image = settled_pixels(popup)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        image.savev(os.fspath(ARTIFACTS / f"SelectPopups-{name}.png"), "png", [], [])
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=DEADLINE)
        wait_for(lambda: not viewable_windows("COMBO"), "the select's list to close")

        data, stride, channels = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
        counts = {}
        for y in range(image.get_height()):
            for x in range(image.get_width()):
                offset = y * stride + x * channels
                pixel = tuple(data[offset : offset + 3])
                counts[pixel] = counts.get(pixel, 0) + 1
        background = max(counts, key=counts.get)
        text = max(counts, key=lambda p: distance(p, background) if counts[p] >= 4 else -1)
        return background, text


if __name__ == "__main__":
    unittest.main(verbosity=2)
