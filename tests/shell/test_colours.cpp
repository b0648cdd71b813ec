// The X half of the colours: pixels composed on read-only visuals, colour cells on writable
// ones, the colour bar and the Image window's pixmap, on private X servers.
#include "tests/x_display.hpp"

TEST(Colours, HighBit) {
    const struct {
        int32_t mask;
        int bit;
    } cases[] = {{0, -1}, {1, 0}, {0x7e0, 10}, {0xff0000, 23}, {INT32_MIN, 31}};
    for (const auto &c : cases)
        EXPECT_EQ(highbit(c.mask), c.bit) << c.mask;
}

TEST(Colours, SixteenBitTrueColorComposesFromTheMasks) {
    viewer_session_options o;
    o.depth = 16;
    viewer_session session(o);
    ASSERT_SESSION(session);
    ASSERT_EQ(red_mask, 0xf800u);
    EXPECT_EQ(whitepixel, 0xffffu);
    EXPECT_EQ(greenpixel, 0x7e0u);
    EXPECT_EQ(blackpixel, 0u);
    EXPECT_EQ(bytes_per_pixel, 2);
}

TEST(Colours, TwentyFourBitFixedAndRampColours) {
    viewer_session session;
    ASSERT_SESSION(session);
    EXPECT_EQ(spot_part, 0xffcc00u); // orange
    EXPECT_EQ(peachpuffpixel, 0xffdab9u);
    EXPECT_EQ(ovf_pixel, 0xffff00u);
    EXPECT_EQ(unf_pixel, 0xff0000u);
    // Heat on a read-only visual: real-valued steps of 64 / 3 colours, composed pixels.
    init_colors(colors, 64, pixels, 0, 1.3, 1.0);
    EXPECT_EQ(colors[10].red, 30720); // trunc(10 * 65535 / 21.33 + 0.5)
    EXPECT_EQ(colors[10].pixel, 0x780000u);
    EXPECT_EQ(colors[22].green, 3072);
    EXPECT_EQ(colors[22].pixel, 0xff0c00u);
    EXPECT_EQ(colors[63].pixel, 0xffffffu);
    EXPECT_EQ(colors[0].pixel, 0u);
}

// Takes every free cell of the default colour map, then gives back `keep_free` of them.
static std::vector<unsigned long> fill_colormap(int keep_free) {
    std::vector<unsigned long> taken;
    unsigned long pixel, planes[1];
    while (XAllocColorCells(display, defaultcolormap, False, planes, 0, &pixel, 1))
        taken.push_back(pixel);
    for (int i = 0; i < keep_free && !taken.empty(); i++) {
        XFreeColors(display, defaultcolormap, &taken.back(), 1, 0);
        taken.pop_back();
    }
    return taken;
}

TEST(ColourCells, AsManyAsTheColourMapStillHas) {
    viewer_session session(pseudocolor_8());
    ASSERT_SESSION(session);
    ASSERT_EQ(readonly_visual, 0);
    fill_colormap(100);
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_colormap(defaultcolormap, 0, pixels), 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "100 Colors.\n");
    XFreeColors(display, defaultcolormap, pixels, 100, 0);
    // A count asked for that is not there: the largest count that is.
    EXPECT_EQ(init_colormap(defaultcolormap, 64, pixels), 64);
    XFreeColors(display, defaultcolormap, pixels, 64, 0);
    EXPECT_EQ(init_colormap(defaultcolormap, 200, pixels), 100);
}

TEST(ColourCells, NoCellsLeft) {
    viewer_session session(pseudocolor_8());
    ASSERT_SESSION(session);
    fill_colormap(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_colormap(defaultcolormap, 64, pixels), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: could not allocate 2 colors\n");
}

// The colour bar drawn into an 80 x 187 pixmap and read back.
static XImage *draw_bar(int begin, int end) {
    const Pixmap bar = XCreatePixmap(display, RootWindow(display, DefaultScreen(display)), 80, 187,
                                     static_cast<unsigned>(mydepth));
    color_dA_drawable = bar;
    if (image_dA_gc) XFreeGC(display, image_dA_gc);
    image_dA_gc = init_gc_image(display, bar);
    hist_begin = begin;
    hist_end = end;
    draw_colorscale();
    return XGetImage(display, bar, 0, 0, 80, 187, AllPlanes, ZPixmap);
}

TEST(ColourBar, RowsShowTheHighestIndexAtTheTop) {
    viewer_session session(pseudocolor_8());
    ASSERT_SESSION(session);
    ncolors = init_colormap(mycolormap, 64, pixels);
    ASSERT_EQ(ncolors, 64);
    init_colors(colors, ncolors, pixels, colorflag, alpha, igamma);
    store_colors(mycolormap, colors, ncolors);
    XImage *img = draw_bar(0, 0); // no contrast window: colours only
    ASSERT_TRUE(img);
    // Rows 0, 3 (rint 2.92), 6, ... each 4 pixels high; index 63 on top, index 0 at the bottom.
    EXPECT_EQ(XGetPixel(img, 40, 0), pixels[63]);
    EXPECT_EQ(XGetPixel(img, 40, 2), pixels[63]);
    EXPECT_EQ(XGetPixel(img, 40, 3), pixels[62]);
    EXPECT_EQ(XGetPixel(img, 40, 186), pixels[0]);
    for (int y = 0; y < 187; y++)
        for (int x = 0; x < 80; x++)
            ASSERT_NE(XGetPixel(img, x, y), greenpixel);
    XDestroyImage(img);
    // With a contrast window the labels are drawn in green over it.
    img = draw_bar(0, 1000);
    int green_rows = 0;
    for (int y = 0; y < 187; y++) {
        bool any = false;
        for (int x = 0; x < 80; x++)
            any = any || XGetPixel(img, x, y) == greenpixel;
        green_rows += any;
    }
    XDestroyImage(img);
    EXPECT_GT(green_rows, 40); // ten labels, 100 to 1000
    XGCValues v;
    XGetGCValues(display, image_dA_gc, GCForeground, &v);
    EXPECT_EQ(v.foreground, blackpixel);
}

TEST(ImagePixmap, SizeFollowsWindowAndImage) {
    viewer_session session;
    ASSERT_SESSION(session);
    build_windows();
    init_ryzo();
    session.settle();
    imageWindow_width = 800;
    imageWindow_height = 600;
    const struct {
        int image_w, image_h, pixmap_w, pixmap_h;
    } cases[] = {{100, 100, 800, 600}, {1000, 1000, 1002, 1002}, {1000, 10, 1002, 600}};
    for (const auto &c : cases) {
        image_width = c.image_w;
        image_height = c.image_h;
        ASSERT_EQ(CreateImagePixmap(), 1);
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        ASSERT_TRUE(XGetGeometry(display, image_dA_pixmap, &root, &x, &y, &w, &h, &border, &depth));
        EXPECT_EQ(static_cast<int>(w), c.pixmap_w);
        EXPECT_EQ(static_cast<int>(h), c.pixmap_h);
        EXPECT_EQ(image_dA_drawable, image_dA_pixmap);
        EXPECT_EQ(use_i_pixmap, 1);
    }
    const Pixmap kept = image_dA_pixmap;
    EXPECT_EQ(CreateImagePixmap(), 1); // same size: the same pixmap
    EXPECT_EQ(image_dA_pixmap, kept);
    // Without a pixmap the picture goes to the window; the width is capped.
    nopixmap = 1;
    image_width = 40000;
    EXPECT_EQ(CreateImagePixmap(), 0);
    EXPECT_EQ(pixmap_width, 32767);
    EXPECT_EQ(use_i_pixmap, 0);
}
