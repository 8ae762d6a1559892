/*
 * Builds a GTK widget that stands in for the splash page: a tagline, a two-part title, a status
 * line and a thin track bar stacked in a vertical box. One CSS provider is attached to every
 * widget's style context, and the classes select the rules under .splash-cover. The caller gets
 * the box already shown.
 */
#include "splash_cover.hpp"

#include <initializer_list>

namespace ombrelin::shell {
namespace {

// The splash page's own colours and sizes (ui/splash/splash.css).
constexpr const char* kCoverCss = R"css(
.splash-cover { background-color: #2a2f3a; color: #eef3fa; padding: 46px 48px 48px; }
.splash-cover .tagline { font-size: 11px; font-weight: 600; letter-spacing: 2px; color: #9fb0c8; }
.splash-cover .title-bold { font-size: 52px; font-weight: 800; }
.splash-cover .title-light { font-size: 52px; font-weight: 300; }
.splash-cover .status { font-size: 13px; color: #c9d4e4; }
.splash-cover .track { background-color: rgba(255, 255, 255, 0.12); min-height: 4px; border-radius: 2px; }
)css";

// A left-aligned label carrying the class its CSS rule selects.
GtkWidget* styled_label(const char* text, const char* style_class) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
  return label;
}

}  // namespace

GtkWidget* make_splash_cover() {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kCoverCss, -1, nullptr);

  GtkWidget* cover = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Every child is styled by the one provider, added to each style context.
  const auto style = [provider](GtkWidget* widget) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  };
  style(cover);
  gtk_style_context_add_class(gtk_widget_get_style_context(cover), "splash-cover");

  GtkWidget* tagline = styled_label("YOUR GYM. BEAUTIFULLY ORGANIZED.", "tagline");
  GtkWidget* bold = styled_label("Ombrelin", "title-bold");
  GtkWidget* light = styled_label("Zorivar", "title-light");
  GtkWidget* status = styled_label("Starting Ombrelin…", "status");
  GtkWidget* track = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(track), "track");
  // A fixed 300 × 4 bar held at the start edge instead of stretching across the cover.
  gtk_widget_set_size_request(track, 300, 4);
  gtk_widget_set_halign(track, GTK_ALIGN_START);
  gtk_widget_set_margin_top(tagline, 94);
  gtk_widget_set_margin_top(bold, 14);
  gtk_widget_set_margin_top(status, 0);
  gtk_widget_set_margin_top(track, 10);
  // With the vertical expand set and later packing, the status takes all spare height and sits at
  // its bottom, pushing status and track to the foot of the cover.
  gtk_widget_set_valign(status, GTK_ALIGN_END);
  gtk_widget_set_vexpand(status, TRUE);

  for (GtkWidget* child : {tagline, bold, light, status, track}) {
    style(child);
    gtk_box_pack_start(GTK_BOX(cover), child, FALSE, FALSE, 0);
  }
  // The loop packs every child without expanding; only the status is switched to expand and fill
  // afterwards.
  gtk_box_set_child_packing(GTK_BOX(cover), status, TRUE, TRUE, 0, GTK_PACK_START);
  g_object_unref(provider);
  gtk_widget_show_all(cover);
  return cover;
}

}  // namespace ombrelin::shell
