// The twelve interface fonts: each slot takes the first of its ten candidates that the X
// server can load; a slot with none ends the run.
#include "windows/windows.hpp"

#include <cstring>

// clang-format off
const char ryzo_font_choices[RYZO_FONT_SLOTS][RYZO_FONT_CHOICES][RYZO_FONT_NAME_SIZE] = {
    {"-*-lucida-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-lucida-bold-r-*-*-*-90-100-100-*-*-iso8859-1",
     "-*-new century schoolbook-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-lucida-bold-r-*-*-*-100-100-100-*-*-iso8859-1",
     "-*-helvetica-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-hlv-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-times-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-charter-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-*-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "fixed"},
    {"-*-lucida-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-*-lucida-bold-r-*-*-*-130-100-100-*-*-iso8859-1",
     "-*-new century schoolbook-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-*-lucida-bold-r-*-*-*-140-100-100-*-*-iso8859-1",
     "-*-helvetica-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-*-hlv-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-*-times-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-*-charter-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-*-*-bold-r-*-*-*-128-75-75-*-*-iso8859-1",
     "fixed"},
    {"-*-lucida-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-lucida-medium-r-*-*-*-90-100-100-*-*-iso8859-1",
     "-*-new century schoolbook-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-lucida-medium-r-*-*-*-100-100-100-*-*-iso8859-1",
     "-*-helvetica-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-hlv-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-times-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-lucida-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-misc-fixed-medium-r-normal-*-*-120-75-75-*-*-iso8859-1",
     "fixed"},
    {"-*-lucidatypewriter-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-lucidatypewriter-bold-r-*-*-*-90-100-100-*-*-iso8859-1",
     "-adobe-courier-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-misc-fixed-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-b&h-luxi mono-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-bitstream-bitstream vera sans mono-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "*-bold-r-*-*-*-120-75-75-*-*-iso8859-1",
     "*-120-75-75-*-*",
     "fixed",
     "fixed"},
    {"-*-lucidatypewriter-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-*-lucidatypewriter-bold-r-*-*-*-105-100-100-*-*-iso8859-1",
     "-*-lucidatypewriter-bold-r-*-*-*-100-100-100-*-*-iso8859-1",
     "-adobe-courier-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-misc-fixed-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-b&h-luxi mono-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-bitstream-bitstream vera sans mono-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "*-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "*-140-75-75-*-*",
     "fixed"},
    {"-*-lucidatypewriter-bold-r-*-*-*-180-75-75-m-*-iso8859-1",
     "-*-lucidatypewriter-bold-r-*-*-*-130-100-100-m-*-iso8859-1",
     "-*-lucidatypewriter-bold-r-*-*-*-135-100-100-m-*-iso8859-1",
     "-adobe-courier-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-misc-fixed-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-b&h-luxi mono-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-bitstream-bitstream vera sans mono-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "*-bold-r-*-*-*-180-75-75-*-*-iso8859-1",
     "-*-lucidatypewriter-bold-r-*-*-*-140-100-100-m-*",
     "fixed"},
    {"-*-lucidatypewriter-medium-r-*-*-*-80-75-75-*-*-iso8859-1",
     "-*-lucidatypewriter-medium-r-*-*-*-60-100-100-*-*-iso8859-1",
     "-misc-fixed-medium-r-*-*-*-80-75-75-*-*-iso8859-1",
     "-misc-fixed-medium-r-*-*-*-60-100-100-*-*-iso8859-1",
     "-adobe-courier-medium-r-*-*-*-80-75-75-*-*-iso8859-1",
     "-b&h-luxi mono-medium-r-*-*-*-80-75-75-*-*-iso8859-1",
     "-bitstream-bitstream vera sans mono-medium-r-*-*-*-80-75-75-*-*-iso8859-1",
     "*-medium-r-*-*-*-80-75-75-*-*-iso8859-1",
     "*-80-75-75-*-*",
     "fixed"},
    {"-*-lucidatypewriter-medium-r-*-*-*-100-75-75-*-*-iso8859-1",
     "-*-lucidatypewriter-medium-r-*-*-*-70-100-100-*-*-iso8859-1",
     "-misc-fixed-medium-r-*-*-*-100-75-75-*-*-iso8859-1",
     "-misc-fixed-medium-r-*-*-*-80-100-100-*-*-iso8859-1",
     "-adobe-courier-medium-r-*-*-*-100-75-75-*-*-iso8859-1",
     "-b&h-luxi mono-medium-r-*-*-*-100-75-75-*-*-iso8859-1",
     "-bitstream-bitstream vera sans mono-medium-r-*-*-*-100-75-75-*-*-iso8859-1",
     "*-medium-r-*-*-*-100-75-75-*-*-iso8859-1",
     "*-100-75-75-*-*",
     "fixed"},
    {"-*-lucidatypewriter-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-*-lucidatypewriter-medium-r-*-*-*-90-100-100-*-*-iso8859-1",
     "-misc-fixed-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-misc-fixed-medium-r-*-*-*-90-100-100-*-*-iso8859-1",
     "-adobe-courier-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-b&h-luxi mono-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "-bitstream-bitstream vera sans mono-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "*-medium-r-*-*-*-120-75-75-*-*-iso8859-1",
     "*-120-75-75-*-*",
     "fixed"},
    {"*courier-medium-r-*-10-*",
     "-*-lucidatypewriter-medium-r-*-*-*-100-75-75-*-*-iso8859-1",
     "*courier-medium-r-*-11-*",
     "*-medium-r-*-10-*",
     "fixed", "fixed", "fixed", "fixed", "fixed", "fixed"},
    {"*courier-bold-r-*-10-*",
     "-*-lucidatypewriter-bold-r-*-*-*-100-75-75-*-*-iso8859-1",
     "*courier-bold-r-*-11-*",
     "*-bold-r-*-10-*",
     "fixed", "fixed", "fixed", "fixed", "fixed", "fixed"},
    {"-*-lucidatypewriter-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-*-lucidatypewriter-bold-r-*-*-*-105-100-100-*-*-iso8859-1",
     "-*-lucidatypewriter-bold-r-*-*-*-100-100-100-*-*-iso8859-1",
     "-adobe-courier-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-misc-fixed-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-b&h-luxi mono-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "-bitstream-bitstream vera sans mono-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "*-bold-r-*-*-*-140-75-75-*-*-iso8859-1",
     "*-140-75-75-*-*",
     "fixed"},
};
// clang-format on

static void print_candidates(int slot) {
    // Goes through the slot's row in the order the loader tries it, so repeated entries, such as
    // the two "fixed" at the end of slot 3, are printed as often as they stand in the table.
    for (int c = 0; c < RYZO_FONT_CHOICES; c++)
        say("    %s\n", ryzo_font_choices[slot][c]);
    // The blank line closes the list, so that the messages of the next slot stand apart from it.
    say("\n");
}

// Passes the full range, slot 0 up to but not including RYZO_FONT_SLOTS.
void initfonts2(Display *dpy) { load_font_slots(dpy, 0, RYZO_FONT_SLOTS); }

// Fills the slots from first up to but not including last: first 3 and last 6 load slots 3, 4 and
// 5. The name, font and font list of a slot go into three parallel arrays under the same index;
// slots outside the range keep what they had. first is used as an index unchecked, so it must not
// be negative.
void load_font_slots(Display *dpy, int first, int last) {
    // A last beyond the table is cut off at RYZO_FONT_SLOTS, and a first at or above last loads
    // nothing.
    for (int slot = first; slot < last && slot < RYZO_FONT_SLOTS; slot++) {
        // Since 0 is a valid choice, -1 stands for "none yet".
        int chosen = -1;
        // There is no break: setting chosen makes the loop condition fail. If choice 2 loads,
        // choices 3 to 9 are not asked of the server.
        for (int c = 0; c < RYZO_FONT_CHOICES && chosen < 0; c++) {
            const char *name = ryzo_font_choices[slot][c];
            // Printed before the load, so the trace also names the candidates that fail.
            if (debug) say("Font %d: choice %d: %s\n", slot, c, name);
            // The names are patterns with wildcards; the server picks a font that matches, and
            // null means that it has none.
            XFontStruct *font = XLoadQueryFont(dpy, name);
            if (!font) continue;
            // The pattern is kept, not the full name of the font the server picked. The "fixed"
            // test below reads this copy. If the list then fails, the next candidate that loads
            // overwrites it.
            snprintf(ryzo_fontName[slot], RYZO_FONT_NAME_SIZE, "%s", name);
            // The default tag makes this the font for text that names no font of its own. The cast
            // is there because the toolkit's parameter is not const.
            XmFontList list = XmFontListCreate(font, const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
            if (!list) {
                // Without a list the font is of no use to the slot, so it is unloaded before the
                // next candidate is tried.
                XFreeFont(dpy, font);
                continue;
            }
            // Both are stored after both exist, so the slot's structure and list belong to the
            // same font.
            ryzo_fontStruct[slot] = font;
            ryzo_fontList[slot] = list;
            chosen = c;
            if (debug) say("Font %d: using %s\n", slot, name);
        }
        // The hint is for slot 0 alone, when its first choice was not found: choice 4, a
        // helvetica, triggers it, choice 0 does not. With chosen still -1 the error below speaks
        // instead, and with uselabelPixmap at 1 the advice would be pointless.
        if (slot == 0 && chosen > 0 && uselabelPixmap != 1) {
            say("If labels look bad, try -uselabelPixmap command line option.\n");
        }
        // The candidates are printed before end_run, while there is still a run to print them.
        if (chosen < 0) {
            say("Error: no font %d found. Tried these:\n", slot);
            print_candidates(slot);
            end_run(255);
        }
        // Compares the name, not the index, because "fixed" stands at different places: last in
        // most rows, but from choice 4 on in slots 9 and 10. It must match in full, so a
        // "-misc-fixed-..." pattern gives no warning. The warning does not depend on verbose.
        if (strcmp(ryzo_fontName[slot], "fixed") == 0) {
            say("Warning: using font \"fixed\". Tried these:\n");
            print_candidates(slot);
        } else if (verbose) {
            say("ryzo_fontName[%d]: %s\n", slot, ryzo_fontName[slot]);
        }
    }
}
