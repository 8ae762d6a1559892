/*
 * Takes over the view's print requests and prints each page on paper chosen by the page itself.
 * start_print sets the view's zoom to 1 and runs a script in the page that returns its print @page
 * declarations and printed height, then on_page_measured turns them into a page setup through
 * choose_paper. From there the job goes either straight to a PDF file, in automation with a path
 * set, or through the print dialog. The original zoom is stored as object data on the operation,
 * so it comes back when that data is cleared or the operation is finalized. Extra references keep
 * the operation alive across the asynchronous steps.
 */
#include "print_layer.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "print_paper.hpp"

namespace ombrelin::shell {
namespace {

// What the page prints: the text of its @page rules that apply to print, in
// document order, and the height of its printed sheets in CSS pixels with
// on-screen zoom taken out (print areas draw at zoom 1).
constexpr const char* kMeasurePage = R"JS((() => {
  const rules = [];
  const forPrint = (media) => !media || /(^|[\s,])(print|all)([\s,]|$)/.test(media);
  const collect = (list) => {
    for (const rule of Array.from(list)) {
      if (rule.type === CSSRule.PAGE_RULE) {
        const text = rule.cssText;
        rules.push(text.slice(text.indexOf("{") + 1, text.lastIndexOf("}")));
      } else if (rule.type === CSSRule.MEDIA_RULE && forPrint(rule.media.mediaText)) {
        collect(rule.cssRules);
      }
    }
  };
  // A style element is read as written: the engine drops a page size it
  // cannot lay out itself, such as a roll's "80mm auto".
  const written = (text) => {
    for (const match of text.matchAll(/@page[^{]*\{([^}]*)\}/g)) rules.push(match[1]);
  };
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      if (sheet.disabled || !forPrint(sheet.media.mediaText)) continue;
      if (sheet.ownerNode instanceof HTMLStyleElement) written(sheet.ownerNode.textContent || "");
      else collect(sheet.cssRules);
    } catch (_) {}
  }
  // Client rectangles are zoomed in some engine versions and not in others;
  // the layout width (offsetWidth) never is.
  const unzoomed = (element) => {
    const box = element.getBoundingClientRect();
    const scale = element.offsetWidth > 0 && box.width > 0 ? box.width / element.offsetWidth : 1;
    return box.height / scale;
  };
  let height = 0;
  for (const area of Array.from(document.querySelectorAll(".print-area"))) {
    const sheets = area.querySelectorAll("article");
    for (const sheet of Array.from(sheets.length ? sheets : [area])) height += unzoomed(sheet);
  }
  return JSON.stringify({ rules, height });
})())JS";

// The text size zooms the whole page, and the engine carries that zoom into
// every printout narrower than the paper: a member card would print 3.5 %
// too large at 130 %. Paper sizes are in millimetres, so pages print at zoom
// 1 and get their text size back once the printout is done or given up.
constexpr const char* kHeldZoomKey = "ombrelin-print-zoom";

// The zoom the view had before printing, and a reference to the view so it can be given back even
// after the print request's caller has let go; owned by the operation's object data under
// kHeldZoomKey.
struct HeldZoom {
  WebKitWebView* view;
  double level;
};

// Destroy notify of the held zoom: runs when the key is cleared or the operation is finalized,
// restores the level, drops the view reference taken in hold_zoom_at_one, and the unique_ptr
// deletes the record.
void give_zoom_back(gpointer data) {
  const std::unique_ptr<HeldZoom> held(static_cast<HeldZoom*>(data));
  webkit_web_view_set_zoom_level(held->view, held->level);
  g_object_unref(held->view);
}

// Prints at zoom 1 for as long as `operation` lives or until release_zoom().
void hold_zoom_at_one(WebKitWebView* view, WebKitPrintOperation* operation) {
  const double level = webkit_web_view_get_zoom_level(view);
  // At zoom 1 nothing is stored, so a later release_zoom finds no data and changes nothing.
  if (level == 1.0) return;
  g_object_set_data_full(G_OBJECT(operation), kHeldZoomKey, new HeldZoom{WEBKIT_WEB_VIEW(g_object_ref(view)), level},
                         give_zoom_back);
  webkit_web_view_set_zoom_level(view, 1.0);
}

void release_zoom(WebKitPrintOperation* operation) {
  // Clearing the key runs give_zoom_back at once, so the text size returns as soon as the print is
  // done or cancelled rather than when the last reference goes; a second call finds nothing and
  // does nothing.
  g_object_set_data(G_OBJECT(operation), kHeldZoomKey, nullptr);
}

void on_print_done(WebKitPrintOperation* operation, gpointer) { release_zoom(operation); }

// Carries the operation and parent window through the asynchronous page script, holding one
// reference on each (parent may be null); on_page_measured owns it and its destructor drops both.
struct PendingPrint {
  WebKitPrintOperation* operation;
  GtkWindow* parent;
  bool automation;
  ~PendingPrint() {
    g_object_unref(operation);
    if (parent) g_object_unref(parent);
  }
};

// The file the printer writes and the name it gets once done; owned by the finished handler, which
// deletes it.
struct FileOutput {
  std::filesystem::path partial;
  std::filesystem::path target;
};

// Parsing without exceptions turns empty or malformed text, such as after a failed script, into a
// value that is not an object, giving the default paper. Rules that are not strings are skipped,
// and a missing or non-numeric height counts as 0.
PaperChoice read_paper(const std::string& measured) {
  const auto page = nlohmann::json::parse(measured, nullptr, false);
  if (!page.is_object()) return {};
  std::vector<std::string> rules;
  if (page.contains("rules") && page["rules"].is_array()) {
    for (const auto& rule : page["rules"]) {
      if (rule.is_string()) rules.push_back(rule.get<std::string>());
    }
  }
  const double height = page.contains("height") && page["height"].is_number() ? page["height"].get<double>() : 0;
  return choose_paper(rules, height);
}

// A4 and Roll choices carry a margin of 0 and the default carries 10 mm, applied to all four
// sides; a null name asks GTK for its default paper size.
GtkPageSetup* page_setup_for(const PaperChoice& paper) {
  GtkPaperSize* size = nullptr;
  switch (paper.kind) {
    case PaperKind::A4:
      size = gtk_paper_size_new(GTK_PAPER_NAME_A4);
      break;
    case PaperKind::Roll:
      size = gtk_paper_size_new_custom("ombrelin-roll", "Receipt roll", paper.width_mm, paper.height_mm, GTK_UNIT_MM);
      break;
    case PaperKind::Default:
      size = gtk_paper_size_new(nullptr);
      break;
  }
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_paper_size(setup, size);
  gtk_paper_size_free(size);
  gtk_page_setup_set_top_margin(setup, paper.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, paper.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, paper.margin_mm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, paper.margin_mm, GTK_UNIT_MM);
  return setup;
}

void on_file_printed(WebKitPrintOperation* operation, gpointer data) {
  const std::unique_ptr<FileOutput> output(static_cast<FileOutput*>(data));
  g_signal_handlers_disconnect_matched(operation, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
  // Whoever waits for the file sees it only once it is whole.
  std::error_code failed;
  std::filesystem::rename(output->partial, output->target, failed);
  if (failed) std::fprintf(stderr, "The printout could not be saved: %s\n", failed.message().c_str());
  g_object_unref(operation);
}

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer) {
  std::fprintf(stderr, "Printing failed: %s\n", error ? error->message : "unknown error");
}

// Routes the job to the print-to-file printer as PDF, writing first to the target path plus
// ".part". For example, "out/card.pdf" run from /home/u becomes /home/u/out/card.pdf.part, renamed
// to /home/u/out/card.pdf when finished. A leftover .part from an earlier run is removed first.
void print_to_file(WebKitPrintOperation* operation, GtkPrintSettings* settings, const std::string& path) {
  // Inside a callback of the main loop: nothing here may throw.
  auto output = std::make_unique<FileOutput>();
  std::error_code ignored;
  output->target = std::filesystem::absolute(path, ignored);
  output->partial = output->target;
  output->partial += ".part";
  std::filesystem::remove(output->partial, ignored);
  gchar* uri = g_filename_to_uri(output->partial.c_str(), nullptr, nullptr);
  if (!uri) {
    std::fprintf(stderr, "Printing failed: %s is not a file path\n", path.c_str());
    return;
  }
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  // Kept until on_file_printed drops it, so the operation outlives PendingPrint.
  g_object_ref(operation);
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), nullptr);
  // Connected before on_file_printed, and handlers run in connection order, so the zoom is back
  // before the file is renamed and the operation released.
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_done), nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(on_file_printed), output.release());
  webkit_print_operation_print(operation);
}

// Asks the user through the print dialog. On Print, the finished signal gives the zoom back and
// drops the reference taken here. On any other answer both happen at once, since no finished
// signal will follow.
void print_with_dialog(WebKitPrintOperation* operation, GtkPrintSettings* settings, GtkWindow* parent) {
  webkit_print_operation_set_print_settings(operation, settings);
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), nullptr);
  // The operation stays alive until the printer has everything.
  g_object_ref(operation);
  if (webkit_print_operation_run_dialog(operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    g_signal_connect(operation, "finished", G_CALLBACK(on_print_done), nullptr);
    g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
  } else {
    release_zoom(operation);
    g_object_unref(operation);
  }
}

// pending is freed when this returns, dropping its references; by then print_to_file or
// print_with_dialog has taken its own. A result that is not a string leaves measured empty, which
// read_paper turns into the default sheet.
void on_page_measured(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingPrint> pending(static_cast<PendingPrint*>(data));
  std::string measured;
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      measured = text;
      g_free(text);
    }
    g_object_unref(value);
  } else {
    // The page could not say what it prints: the default sheet still prints it.
    std::fprintf(stderr, "The page to print could not be measured: %s\n", error ? error->message : "");
    g_clear_error(&error);
  }
  const PaperChoice paper = read_paper(measured);
  GtkPageSetup* setup = page_setup_for(paper);
  webkit_print_operation_set_page_setup(pending->operation, setup);
  GtkPrintSettings* settings = gtk_print_settings_new();
  // The settings carry the same paper and orientation as the page setup, so the two agree.
  gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  g_object_unref(setup);
  // Automation without OMBRELIN_AUTOMATION_PRINT_PATH set still goes through the dialog.
  const auto file = pending->automation ? automation_print_path() : std::nullopt;
  if (file) {
    print_to_file(pending->operation, settings, *file);
  } else {
    print_with_dialog(pending->operation, settings, pending->parent);
  }
  g_object_unref(settings);
}

// What a view's prints need to know, for as long as the view lives.
struct PrintTarget {
  GtkWindow* parent;
  bool automation;
};

// The zoom goes to 1 before the script runs, and the operation must keep its reference until the
// callback, which then owns pending.
void start_print(WebKitWebView* view, WebKitPrintOperation* operation, GtkWindow* parent, bool automation) {
  auto* pending = new PendingPrint{WEBKIT_PRINT_OPERATION(g_object_ref(operation)),
                                   parent ? GTK_WINDOW(g_object_ref(parent)) : nullptr, automation};
  hold_zoom_at_one(view, operation);
  // The paper is known only once the page has said what it prints; the page
  // goes on meanwhile and the print follows.
  webkit_web_view_evaluate_javascript(view, kMeasurePage, -1, nullptr, nullptr, nullptr, on_page_measured, pending);
}

// Returning TRUE tells the engine the request is handled, so its own print path does not run; data
// is the PrintTarget made in attach_print_layer.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) {
  const auto* target = static_cast<const PrintTarget*>(data);
  start_print(view, operation, target->parent, target->automation);
  return TRUE;
}

}  // namespace

// The PrintTarget lives as long as the handler and is deleted by the closure notify when the
// handler goes with the view; the parent window is stored without taking a reference.
void attach_print_layer(WebKitWebView* view, GtkWindow* parent, bool automation) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_print_backgrounds(settings, TRUE);
  g_signal_connect_data(view, "print", G_CALLBACK(on_print), new PrintTarget{parent, automation},
                        [](gpointer data, GClosure*) { delete static_cast<PrintTarget*>(data); }, GConnectFlags(0));
}

// start_print takes its own reference into PendingPrint, so the one from
// webkit_print_operation_new is dropped right away.
void print_page(WebKitWebView* view, GtkWindow* parent, bool automation) {
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  start_print(view, operation, parent, automation);
  g_object_unref(operation);
}

}  // namespace ombrelin::shell
