// Messages to the user, the busy indicator, raising and lowering windows, and the text-field
// number helpers. In stand-alone runs no widget exists: only standard error is written. The
// window half is reached through the hooks of core.hpp, which the interactive shell sets.
#include "core/core.hpp"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

void end_run(int status) {
    fflush(stdout);
    fflush(stderr);
    if (exit_hook) exit_hook(status);
    exit(status);
}

void text(const char *message) {
    if (!message) message = "";
    fprintf(stderr, "%s\n", message);
    fflush(stderr);
    if (standalone || !text_log_hook) return;
    // The log keeps at most 1023 characters of one message.
    char line[1025];
    size_t n = strnlen(message, 1023);
    memcpy(line, message, n);
    line[n] = '\n';
    line[n + 1] = 0;
    text_log_hook(line);
}

static void say_list(const char *format, va_list ap) {
    vfprintf(stderr, format, ap);
    fflush(stderr);
}

void say(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    say_list(format, ap);
    va_end(ap);
}

void say_text(const char *format, ...) {
    char line[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    text(line);
}

void report_incomplete(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    say_list(fmt, ap);
    va_end(ap);
    image_incomplete = 1;
}

void busylabel(Widget field, int flag) {
    if (playing_movie || playing_movie_reverse) return;
    if (!standalone && busy_hook) busy_hook(field, flag ? 1 : 0);
}

void raise_window(Widget w) {
    if (!standalone && raise_hook && w) raise_hook(w);
}

void lower_window(Widget w) {
    if (!standalone && lower_hook && w) lower_hook(w);
}

// Formats into the shared buffer buf and hands the text to the field.
static void set_field_text(Widget field, const char *format, double value) {
    snprintf(buf, sizeof buf, format, value);
    if (field_set_hook) field_set_hook(field, buf);
}

void TextFieldSetInt(Widget field, int value) {
    if (standalone) return;
    snprintf(buf, sizeof buf, "%d", value);
    if (field_set_hook) field_set_hook(field, buf);
}

void TextFieldSetFloat(Widget field, double value) {
    if (standalone) return;
    const char *format = value > 99999 ? "%1.0f" : value > 9999 ? "%1.1f" : "%1.2f";
    set_field_text(field, format, value);
}

void TextFieldSetFloat2(Widget field, double value) {
    if (!standalone) set_field_text(field, "%1.4f", value);
}

void TextFieldSetFloat3(Widget field, double value) {
    if (!standalone) set_field_text(field, "%1.2f", value);
}

void TextFieldSetFloate(Widget field, double value) {
    if (!standalone) set_field_text(field, "%1.1e", value);
}

void TextFieldSetFloatg(Widget field, double value) {
    if (!standalone) set_field_text(field, "%.5g", value);
}

// n significant places: the integer digits of the value (at least 1, at most n + 1 counted)
// set the field width, the rest are decimals.
void TextFieldSetFloatN(Widget field, int n, double value) {
    if (standalone) return;
    if (n > 400) n = 400; // a double has at most 309 integer digits
    int width = 0;
    for (double x = value; x >= 1.0 && width < n + 1; x /= 10.0)
        width++;
    if (width == 0) width = 1;
    int precision = n - width < 0 ? 0 : n - width;
    char format[32];
    snprintf(format, sizeof format, "%%%d.%df", width, precision);
    set_field_text(field, format, value);
}

int TextFieldGetInt(Widget field) {
    if (standalone || !field_get_hook) return 0;
    std::string s;
    if (field_get_hook(field, s) != 1) return 0;
    return clamped_int(s.c_str());
}

double TextFieldGetFloat(Widget field) {
    if (standalone || !field_get_hook) return 0;
    std::string s;
    double value = 0;
    if (field_get_hook(field, s) != 1 || sscanf(s.c_str(), "%lf", &value) != 1) return 0;
    return value;
}

void hide_slab_labels() {
    if (slab_labels_hidden) return;
    slab_labels_hidden = 1;
    if (!standalone && slab_labels_hook) slab_labels_hook(0);
}

void show_slab_labels() {
    if (!slab_labels_hidden) return;
    slab_labels_hidden = 0;
    if (!standalone && slab_labels_hook) slab_labels_hook(1);
}

void show_twotheta_field() {
    if (!standalone && twotheta_field_hook) twotheta_field_hook(twotheta);
}

void show_twotheta_axis() {
    if (!standalone && twotheta_axis_hook) twotheta_axis_hook(twotheta_vertical);
}

void show_ovf_field() {
    if (!standalone && ovf_field_hook) ovf_field_hook(ovf_value);
}
