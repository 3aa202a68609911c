/*
 * Picks the status bar sentence by comparing the two counts from the special cases down to the
 * general one, then fills in grouped numbers.
 */
#include "ui/partners/link_count_text.h"

#include <QLocale>

#include "core/text/text_utilities.h"
#include "partners/partner_list_filters.h"

namespace tuvaro::ui {
namespace {

std::string WithThousands(int number) {
  QLocale locale;
  // A locale may omit group separators, as the C locale does, so the option is cleared before
  // formatting.
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  return locale.toString(number).toStdString();
}

}  // namespace

std::string LinkCountText(int shown, int total) {
  const std::string all = WithThousands(total);
  const auto filled = [&](std::string_view text) {
    return core::ReplaceText(core::ReplaceText(text, "%0", all, false), "%1", partners::kFilterAll,
                             false);
  };
  if (total == 0)
    return "No links have been collected yet (click the one of the Find buttons above)";
  if (total == 1) return "One link has been collected";
  if (shown == 0) {
    return filled("None of %0 links are displayed (select \"%1\" from the popup menu above)");
  }
  if (shown == 1) {
    return filled("One of %0 links is displayed (select \"%1\" from the popup menu above)");
  }
  if (shown == total) return core::ReplaceText("All %0 links are displayed", "%0", all, false);
  // Here "%0" is the shown count and "%1" the total, unlike the texts above: 1200 and 3400 give
  // "1,200 of 3,400 links are displayed" in an English locale.
  return core::ReplaceText(core::ReplaceText("%0 of %1 links are displayed", "%1", all, false),
                           "%0", WithThousands(shown), false);
}

}  // namespace tuvaro::ui
