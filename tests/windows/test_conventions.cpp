// Builder conventions on a real (private) X server: interface colours, visual arguments, the
// default position rule, and the pop-up menus that only mouse button 3 posts.
#include "tests/x_display.hpp"

TEST(WindowConventions, InterfaceColoursAndVisualArgumentsOnTrueColor) {
    viewer_session session;
    ASSERT_SESSION(session);
    // 24-bit TrueColor: the 16-bit channels' high bytes make the pixel.
    const struct {
        const char *name;
        unsigned long pixel;
    } cases[] = {{"Papaya Whip", 0xffefd5}, {"Peach Puff", 0xffdab9}, {"Gray40", 0x666666},
                 {"Gray65", 0xa6a6a6},      {"#729fff", 0x729fff},    {"Black", 0},
                 {"White", 0xffffff},       {"#ff3232", 0xff0000}};
    for (const auto &c : cases) {
        Boolean ok = False;
        const auto v =
            reinterpret_cast<uintptr_t>(my_CONVERT(global_parent, c.name, XmRPixel, 0, &ok));
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(v, c.pixel) << c.name;
    }
    Arg args[8];
    int n = 0;
    setupvisual(&n, args);
    EXPECT_EQ(n, 0); // the default visual with the shared colour map needs no arguments
}

TEST(WindowConventions, PositionRuleFromTheRightEdge) {
    viewer_session session;
    ASSERT_SESSION(session);
    ASSERT_EQ(ryzo_screen_width, 1280);
    Arg args[4];
    int n = 0;
    window_position_args(&n, args, 740, 260); // the Settings window's defaults
    ASSERT_EQ(n, 2);
    EXPECT_EQ(args[0].value, 540);
    EXPECT_EQ(args[1].value, 260);
    win_pos_delta_x = 100;
    win_pos_delta_y = -20;
    n = 0;
    window_position_args(&n, args, 740, 260);
    EXPECT_EQ(args[0].value, 640);
    EXPECT_EQ(args[1].value, 240);
    no_default_win_pos = 1;
    n = 0;
    window_position_args(&n, args, 740, 260);
    EXPECT_EQ(n, 0);
}

namespace {

// A window whose pop-up menu is posted over one of its widgets.
struct popup_case {
    const char *name;
    Widget (*build)(Widget parent);
    Widget *over; // the global the builder sets to that widget
};

void PrintTo(const popup_case &c, std::ostream *os) { *os << c.name; }

class PopupMenus : public testing::TestWithParam<popup_case> {};

} // namespace

TEST_P(PopupMenus, OnlyButtonThreePostsTheMenu) {
    viewer_session session;
    ASSERT_SESSION(session);
    Widget form = GetParam().build(global_parent);
    XtManageChild(form);
    session.settle();
    Widget over = *GetParam().over;
    Widget menu = XtNameToWidget(over, "*popupMenu");
    ASSERT_TRUE(menu);
    for (int button : {1, 2}) {
        press(session, over, button);
        EXPECT_FALSE(XtIsManaged(menu)) << "button " << button;
    }
    press(session, over, 3, true);
    EXPECT_TRUE(XtIsManaged(menu));
    // Its items: push buttons in the class colours, 2 pixels of margin above and below.
    WidgetList items = nullptr;
    Cardinal count = 0;
    XtVaGetValues(menu, XmNchildren, &items, XmNnumChildren, &count, nullptr);
    ASSERT_EQ(count, 2u);
    for (Cardinal i = 0; i < count; i++) {
        Pixel bg = 0, fg = 1, top = 0, bottom = 0;
        Dimension margin = 0;
        XtVaGetValues(items[i], XmNbackground, &bg, XmNforeground, &fg, XmNtopShadowColor, &top,
                      XmNbottomShadowColor, &bottom, XmNmarginHeight, &margin, nullptr);
        const std::string name = XtName(items[i]);
        EXPECT_EQ(bg, peachpuffpixel) << name;
        EXPECT_EQ(fg, blackpixel) << name;
        EXPECT_EQ(top, whitepixel) << name;
        EXPECT_EQ(bottom, gray40pixel) << name;
        EXPECT_EQ(margin, 2) << name;
    }
}

// The Control window's colour bar, the Load window's file list (its sort menu).
INSTANTIATE_TEST_SUITE_P(
    Windows, PopupMenus,
    testing::Values(popup_case{"ColourBar", CreatecontrolWindow, &color_drawingArea},
                    popup_case{"SortList", Createfc_dialog, &fc_list}),
    [](const testing::TestParamInfo<popup_case> &info) { return std::string(info.param.name); });
