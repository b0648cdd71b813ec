// Caption bitmaps: the caption-name rule, the substitution in argument lists, and the greyed
// copies, on private X servers.
#include "tests/x_display.hpp"

#include <Xm/Label.h>

#include <set>

TEST(CaptionNames, RuleTable) {
    const struct {
        const char *text, *name;
    } cases[] = {{"Std. Deviation:", "XStdW_DeviationV"},
                 {"Max. # of Spots:", "XMaxW_R_of_SpotsV"},
                 {"Min. I/Sigma:", "XMinW_I_SigmaV"},
                 {"(Symmetry about Beam Center)", "XSSymmetry_about_Beam_CenterT"},
                 {"  Ryzo", "X__Ryzo"},
                 {"On  ", "XOn__"},
                 {"Show Pixels >", "XShow_Pixels_U"},
                 {"Show Pixels <", "XShow_Pixels_Q"},
                 {"100%", "X100Z"},
                 {"+Slabs", "XYSlabs"},
                 {"2-Theta", "X2XTheta"},
                 {"a\tb\nc", "Xa_b_c"}};
    for (const auto &c : cases) {
        char name[256] = "X";
        snprintf(name + 1, sizeof name - 1, "%s", c.text);
        fixstring(name + 1);
        EXPECT_STREQ(name, c.name) << c.text;
    }
}

TEST(CaptionNames, TableHoldsEveryCaptionOnce) {
    ASSERT_EQ(label_bitmap_count, 161);
    std::set<std::string> names;
    int peach = 0, greyable = 0;
    for (int i = 0; i < label_bitmap_count; i++) {
        const label_bitmap &b = label_bitmaps[i];
        EXPECT_TRUE(names.insert(b.name).second) << b.name;
        EXPECT_EQ(b.height, 13) << b.name;
        EXPECT_GE(b.width, 3) << b.name;
        EXPECT_LE(b.width, 230) << b.name; // the longest text is 28 characters
        peach += b.peach_puff;
        greyable += b.greyable;
    }
    EXPECT_EQ(peach, 34);
    EXPECT_EQ(greyable, 23);
    // Different captions although they differ only by a trailing blank.
    for (const char *pair :
         {"XAuto", "XAuto_", "XFix_Contrast", "XFix_Contrast_", "XLinear", "XLinear_"})
        EXPECT_GE(find_label_bitmap(pair), 0) << pair;
    EXPECT_EQ(label_bitmaps[find_label_bitmap("XAuto_")].peach_puff, 1);
    EXPECT_EQ(label_bitmaps[find_label_bitmap("XAuto")].peach_puff, 0);
    // The known blanks: empty texts and the single blank have no caption.
    EXPECT_LT(find_label_bitmap("X"), 0);
    EXPECT_LT(find_label_bitmap("X_"), 0);
}

// A label text as the builders give it, converted to a compound string.
static XmString compound(const char *text) {
    Boolean ok = False;
    auto s = reinterpret_cast<XmString>(my_CONVERT(global_parent, text, XmRXmString, 0, &ok));
    EXPECT_TRUE(ok);
    return s;
}

TEST(CaptionSubstitution, ArgumentListsInCaptionMode) {
    viewer_session session;
    ASSERT_SESSION(session);
    // Every caption's pixmap exists, at the visual's depth, as wide as its bitmap.
    for (int i = 0; i < label_bitmap_count; i++) {
        const label_bitmap &b = label_bitmaps[i];
        ASSERT_NE(*b.pixmap, 0u) << b.name;
    }
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    ASSERT_TRUE(XGetGeometry(display, XClose_pixmap, &root, &x, &y, &w, &h, &border, &depth));
    EXPECT_EQ(static_cast<int>(depth), mydepth);
    EXPECT_EQ(static_cast<int>(w), label_bitmaps[find_label_bitmap("XClose")].width);

    // A greyable caption with its placeholder: label, type and insensitive picture.
    Arg args[4];
    XtSetArg(args[0], XmNlabelString, compound("Source"));
    XtSetArg(args[1], XmNfontList, ryzo_fontList[0]);
    XtSetArg(args[2], const_cast<char *>("RYZO_SPACE"), 0);
    myfontfix(args, 3);
    EXPECT_STREQ(args[0].name, XmNlabelPixmap);
    EXPECT_EQ(static_cast<Pixmap>(args[0].value), XSource_pixmap);
    EXPECT_STREQ(args[1].name, XmNlabelType);
    EXPECT_EQ(args[1].value, XmPIXMAP);
    EXPECT_STREQ(args[2].name, XmNlabelInsensitivePixmap);
    EXPECT_NE(static_cast<Pixmap>(args[2].value), XSource_pixmap); // a copy at depth 24

    // Not greyable: the placeholder stays an ignored argument. A multi-line text is the same
    // caption as the text with a blank.
    XtSetArg(args[0], XmNlabelString, compound("Std.\nDeviation:"));
    XtSetArg(args[1], const_cast<char *>("RYZO_SPACE"), 0);
    myfontfix(args, 2);
    EXPECT_EQ(static_cast<Pixmap>(args[0].value), XStdW_DeviationV_pixmap);
    EXPECT_STREQ(args[1].name, "RYZO_SPACE");

    // No caption for the text: the label string stays.
    XmString blank = compound(" ");
    XtSetArg(args[0], XmNlabelString, blank);
    myfontfix(args, 1);
    EXPECT_STREQ(args[0].name, XmNlabelString);
    EXPECT_EQ(reinterpret_cast<XmString>(args[0].value), blank);
}

// Start-up makes a caption's pixmap when the first widget shows it: the same picture as the
// whole table's pass, which then leaves it as it is.
TEST(CaptionSubstitution, PixmapMadeWhenFirstShown) {
    viewer_session session;
    ASSERT_SESSION(session);
    const label_bitmap &b = label_bitmaps[find_label_bitmap("XClose")];
    const Pixmap made_by_table = XClose_pixmap;
    ASSERT_NE(made_by_table, 0u);
    XClose_pixmap = 0; // as before any window is built
    Arg args[2];
    XtSetArg(args[0], XmNlabelString, compound("Close"));
    XtSetArg(args[1], XmNfontList, ryzo_fontList[0]);
    myfontfix(args, 2);
    EXPECT_STREQ(args[0].name, XmNlabelPixmap);
    const auto made_now = static_cast<Pixmap>(args[0].value);
    ASSERT_NE(made_now, 0u);
    EXPECT_EQ(XClose_pixmap, made_now);
    XImage *want = XGetImage(display, made_by_table, 0, 0, b.width, b.height, AllPlanes, ZPixmap);
    XImage *got = XGetImage(display, made_now, 0, 0, b.width, b.height, AllPlanes, ZPixmap);
    ASSERT_TRUE(want && got);
    int differ = 0;
    for (int y = 0; y < b.height; y++)
        for (int x = 0; x < b.width; x++)
            differ += XGetPixel(want, x, y) != XGetPixel(got, x, y);
    EXPECT_EQ(differ, 0);
    XDestroyImage(want);
    XDestroyImage(got);
    init_xbm(global_parent);
    EXPECT_EQ(XClose_pixmap, made_now);
}

TEST(CaptionSubstitution, FontModeChangesNothing) {
    viewer_session session(font_mode());
    ASSERT_SESSION(session);
    EXPECT_EQ(XClose_pixmap, 0u); // no pixmaps are made in font mode
    Arg args[2];
    XmString s = compound("Close");
    XtSetArg(args[0], XmNlabelString, s);
    XtSetArg(args[1], XmNfontList, ryzo_fontList[0]);
    myfontfix(args, 2);
    EXPECT_STREQ(args[0].name, XmNlabelString);
    EXPECT_STREQ(args[1].name, XmNfontList);
}

TEST(CaptionGreying, AlternatePixelsBecomePapayaWhipAtDepth24) {
    viewer_session session;
    ASSERT_SESSION(session);
    const label_bitmap &b = label_bitmaps[find_label_bitmap("XSource")];
    const Pixmap grey = dtb_create_greyed_pixmap(XSource_pixmap);
    ASSERT_NE(grey, 0u);
    ASSERT_NE(grey, XSource_pixmap);
    XImage *orig = XGetImage(display, XSource_pixmap, 0, 0, b.width, 13, AllPlanes, ZPixmap);
    XImage *copy = XGetImage(display, grey, 0, 0, b.width, 13, AllPlanes, ZPixmap);
    ASSERT_TRUE(orig && copy);
    // One parity of the checkerboard is Papaya Whip, the other keeps the caption.
    int parity_papaya[2] = {0, 0}, parity_kept[2] = {0, 0};
    for (int y = 0; y < 13; y++)
        for (int x = 0; x < b.width; x++) {
            const int parity = (x + y) & 1;
            if (XGetPixel(copy, x, y) == papayawhippixel) parity_papaya[parity]++;
            if (XGetPixel(copy, x, y) == XGetPixel(orig, x, y)) parity_kept[parity]++;
        }
    const int half = b.width * 13 / 2;
    const int stippled = parity_papaya[0] > parity_papaya[1] ? 0 : 1;
    EXPECT_GE(parity_papaya[stippled], half);                        // all of one parity
    EXPECT_GE(parity_kept[1 - stippled], half);                      // the other parity untouched
    EXPECT_LT(parity_papaya[1 - stippled], parity_papaya[stippled]); // text shows through
    XDestroyImage(orig);
    XDestroyImage(copy);
    EXPECT_EQ(dtb_create_greyed_pixmap(0), 0u);
    EXPECT_EQ(dtb_create_greyed_pixmap(XmUNSPECIFIED_PIXMAP), 0u);
}

// A bitmap made into a pixmap on a root window: the same pixels as Xlib's own way, and a label
// showing it learns its size without a round trip to the server.
TEST(CaptionPixmaps, SamePixelsAsXlibAndNoRoundTripForALabel) {
    {
        viewer_session session;
        ASSERT_SESSION(session);
        // 11 x 3, rows of two bytes, least significant bit leftmost.
        const unsigned char pattern[6] = {0x35, 0x05, 0xff, 0x00, 0x81, 0x02};
        unsigned char ours[6], plain[6];
        memcpy(ours, pattern, 6);
        for (int i = 0; i < 6; i++)
            plain[i] = static_cast<unsigned char>(~pattern[i]);
        const Window root = DefaultRootWindow(display);
        const Pixmap a = myXCreatePixmapFromBitmapData(display, root, ours, 11, 3, blackpixel,
                                                       whitepixel, static_cast<unsigned>(mydepth));
        const Pixmap b =
            XCreatePixmapFromBitmapData(display, root, reinterpret_cast<char *>(plain), 11, 3,
                                        blackpixel, whitepixel, static_cast<unsigned>(mydepth));
        EXPECT_EQ(memcmp(ours, plain, 6), 0); // inverted in place
        XImage *ia = XGetImage(display, a, 0, 0, 11, 3, AllPlanes, ZPixmap);
        XImage *ib = XGetImage(display, b, 0, 0, 11, 3, AllPlanes, ZPixmap);
        ASSERT_TRUE(ia && ib);
        int black = 0;
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 11; x++) {
                EXPECT_EQ(XGetPixel(ia, x, y), XGetPixel(ib, x, y)) << x << "," << y;
                black += XGetPixel(ia, x, y) == blackpixel;
            }
        EXPECT_EQ(black, 16); // the zero bits among the pattern's 33 pixels: 5 + 3 + 8
        XDestroyImage(ia);
        XDestroyImage(ib);

        Widget warm = XtVaCreateWidget("warm", xmLabelWidgetClass, global_parent, XmNlabelType,
                                       XmPIXMAP, XmNlabelPixmap, XClose_pixmap, nullptr);
        XSync(display, False);
        const unsigned long before = LastKnownRequestProcessed(display);
        Widget label = XtVaCreateWidget("label", xmLabelWidgetClass, global_parent, XmNlabelType,
                                        XmPIXMAP, XmNlabelPixmap, a, nullptr);
        EXPECT_EQ(LastKnownRequestProcessed(display), before);
        Dimension width = 0, height = 0;
        XtVaGetValues(label, XmNwidth, &width, XmNheight, &height, nullptr);
        Dimension warm_width = 0;
        XtVaGetValues(warm, XmNwidth, &warm_width, nullptr);
        const label_bitmap &close = label_bitmaps[find_label_bitmap("XClose")];
        EXPECT_EQ(warm_width - width, close.width - 11); // sized by each pixmap's width
        XtDestroyWidget(label);
        XtDestroyWidget(warm);
    }
}

// A caption's size is known without asking the server: greying one waits for no reply, and
// gives the same picture as greying a copy the server has to be asked about.
TEST(CaptionGreying, CaptionNeedsNoRoundTripAndMatchesAnUnknownPixmap) {
    viewer_session session;
    ASSERT_SESSION(session);
    const label_bitmap &b = label_bitmaps[find_label_bitmap("XSource")];
    const Window root = DefaultRootWindow(display);
    const Pixmap copy =
        XCreatePixmap(display, root, static_cast<unsigned>(b.width),
                      static_cast<unsigned>(b.height), static_cast<unsigned>(mydepth));
    GC gc = XCreateGC(display, copy, 0, nullptr);
    XCopyArea(display, XSource_pixmap, copy, gc, 0, 0, static_cast<unsigned>(b.width),
              static_cast<unsigned>(b.height), 0, 0);
    const Pixmap grey_copy = dtb_create_greyed_pixmap(copy);
    XSync(display, False);
    const unsigned long before = LastKnownRequestProcessed(display);
    const Pixmap grey = dtb_create_greyed_pixmap(XSource_pixmap);
    EXPECT_EQ(LastKnownRequestProcessed(display), before);
    ASSERT_NE(grey, XSource_pixmap);
    XImage *a = XGetImage(display, grey, 0, 0, static_cast<unsigned>(b.width),
                          static_cast<unsigned>(b.height), AllPlanes, ZPixmap);
    XImage *c = XGetImage(display, grey_copy, 0, 0, static_cast<unsigned>(b.width),
                          static_cast<unsigned>(b.height), AllPlanes, ZPixmap);
    ASSERT_TRUE(a && c);
    int differing = 0;
    for (int y = 0; y < b.height; y++)
        for (int x = 0; x < b.width; x++)
            differing += XGetPixel(a, x, y) != XGetPixel(c, x, y);
    EXPECT_EQ(differing, 0);
    XDestroyImage(a);
    XDestroyImage(c);
    XFreeGC(display, gc);
}

TEST(CaptionGreying, DepthEightGivesThePixmapItself) {
    viewer_session session(pseudocolor_8());
    ASSERT_SESSION(session);
    ASSERT_EQ(mydepth, 8);
    EXPECT_EQ(dtb_create_greyed_pixmap(XSource_pixmap), XSource_pixmap);
}

TEST(CaptionDrawing, CaptionShowsItsTextInBlackOnItsBackground) {
    viewer_session session;
    ASSERT_SESSION(session);
    // "Close" on Peach Puff: some pixels black, the rest Peach Puff, nothing else.
    const label_bitmap &b = label_bitmaps[find_label_bitmap("XClose")];
    XImage *img = XGetImage(display, XClose_pixmap, 0, 0, b.width, 13, AllPlanes, ZPixmap);
    ASSERT_TRUE(img);
    int black = 0, peach = 0;
    for (int y = 0; y < 13; y++)
        for (int x = 0; x < b.width; x++) {
            const unsigned long p = XGetPixel(img, x, y);
            black += p == blackpixel;
            peach += p == peachpuffpixel;
        }
    XDestroyImage(img);
    EXPECT_EQ(black + peach, b.width * 13);
    EXPECT_GT(black, 20);
    // Baseline on row 10: no ink on row 11 and 12 for a caption without descenders.
    img = XGetImage(display, XClose_pixmap, 0, 11, b.width, 2, AllPlanes, ZPixmap);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < b.width; x++)
            EXPECT_EQ(XGetPixel(img, x, y), peachpuffpixel);
    XDestroyImage(img);
}
