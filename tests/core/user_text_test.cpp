/*
 * Checks how failures become text for the user. ruleText() translates a rule's key and adds its
 * detail, and errorText() does the same for rules but shows other exceptions by their own message.
 * The first table holds English texts, so it needs English as the current language.
 */
#include "services/app_translations.h"
#include "services/db_rule_exception.h"
#include "services/user_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(UserText, RefusalsReadAsTheirTranslatedTexts)
{
    // The key decides what happens to the detail: a permission is translated and put in brackets,
    // a stock detail is appended unchanged.
    const struct
    {
        DbRuleException refusal;
        const char* text;
    } cases[] = {
        {DbRuleException("perm_denied"), "You do not have permission for this action."},
        {DbRuleException("perm_denied", "sell_due"),
         "You do not have permission for this action. (Allow Selling on Due (Credit))"},
        {DbRuleException("stock_insufficient", "Tea (1)"), "Not enough stock: Tea (1)"},
        {DbRuleException("stock_insufficient"), "Not enough stock: "},
        {DbRuleException("no_such_rule"), "no_such_rule"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ruleText(c.refusal), QString::fromUtf8(c.text)) << c.refusal.what();
}

TEST(UserText, RefundLimitsCarryTheirDetail)
{
    EXPECT_EQ(ruleText(DbRuleException("refund_error_exceeds", "2")),
              tr_(QStringLiteral("refund_error_exceeds")) + QStringLiteral(" 2"));
    // This rule's text takes no detail, so "x" is dropped.
    EXPECT_EQ(ruleText(DbRuleException("refund_error_due_sale", "x")),
              tr_(QStringLiteral("refund_error_due_sale")));
}

TEST(UserText, OtherFailuresReadAsTheirOwnTextOrTheServerError)
{
    EXPECT_EQ(errorText(DbRuleException("perm_denied", "refund")),
              tr_(QStringLiteral("perm_denied")) + QStringLiteral(" (") + tr_(QStringLiteral("perm_refund")) +
                  QStringLiteral(")"));
    EXPECT_EQ(errorText(std::runtime_error("disk full")), QStringLiteral("disk full"));
    // An empty message would tell the user nothing, so a general text replaces it.
    EXPECT_EQ(errorText(std::runtime_error("")), tr_(QStringLiteral("server_error")));
}

} // namespace
