// What --metrics-listen takes, and how both faces read the metrics options.
#include "metrics/MetricsCommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An accepted form is checked by the Text it comes back as, the address in its short spelling with
// the port: [0:0::1]:9 becomes [::1]:9. A refused one must give no value and also a message.
TEST(ListenAddress, Forms)
{
    const struct {
        const char *text;
        const char *address; // null: refused
    } cases[] = {
        {"9437", "127.0.0.1:9437"},      // loopback unless an address is written out
        {":9437", "127.0.0.1:9437"},
        {"0", "127.0.0.1:0"},
        {"0.0.0.0:80", "0.0.0.0:80"},
        {"127.0.0.7:65535", "127.0.0.7:65535"},
        {"[::1]:9", "[::1]:9"},
        {"[::]:9437", "[::]:9437"},
        {"[0:0::1]:9", "[::1]:9"},
        {"", nullptr},
        {":", nullptr},
        {"65536", nullptr},
        {"-1", nullptr},
        {"+80", nullptr},
        {" 80", nullptr},
        {"80 ", nullptr},
        {"0x50", nullptr},
        {"localhost:80", nullptr}, // no name is looked up
        {"1.2.3:80", nullptr},
        {"::1:80", nullptr}, // an IPv6 address goes in brackets
        {"[zz]:80", nullptr},
        {"[::1]", nullptr},
        {"127.0.0.1", nullptr},
    };
    for (const auto &c : cases) {
        QString error;
        const auto a = ParseListenAddress(QString::fromUtf8(c.text), error);
        if (c.address) {
            // Fatal, because the next line reads the value.
            ASSERT_TRUE(a.has_value()) << c.text << ": " << error.toStdString();
            EXPECT_EQ(a->Text, QString::fromLatin1(c.address)) << c.text;
        } else {
            EXPECT_FALSE(a.has_value()) << c.text;
            EXPECT_FALSE(error.isEmpty()) << c.text;
        }
    }
}

TEST(ListenAddress, OptionsOnTheCommandLine)
{
    const struct {
        std::vector<const char *> args;
        const char *listen; // null: none
        bool histogram;
        bool error;
    } cases[] = {
        {{}, nullptr, true, false},
        {{"other", "--metrics-listen", "9437"}, "127.0.0.1:9437", true, false},
        {{"--metrics-listen=[::1]:1", "--metrics-no-histogram"}, "[::1]:1", false, false},
        {{"--metrics-listen"}, nullptr, true, true},
        {{"--metrics-listen", "host:1"}, nullptr, true, true},
        {{"--metrics-listenx", "1"}, nullptr, true, false}, // not this option
    };
    for (const auto &c : cases) {
        // The program name takes place 0, so the loop below starts at 1.
        std::vector<const char *> argv{"norvela"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        TMetricsCommandLine into;
        QString error;
        // When TakeMetricsArgument returns false the loop steps on by one, as with other. When it
        // returns true it must have moved i past all it took, one place for
        // --metrics-listen=[::1]:1 and two for --metrics-listen 9437, or the loop would not end.
        for (int i = 1; i < int(argv.size());)
            if (!TakeMetricsArgument(int(argv.size()), argv.data(), i, into, error))
                ++i;
        const std::string trace = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(!error.isEmpty(), c.error) << trace;
        EXPECT_EQ(into.Listen.has_value(), c.listen != nullptr) << trace;
        // Checked on both sides, since the EXPECT above does not stop the test when the address is
        // missing.
        if (c.listen && into.Listen) {
            EXPECT_EQ(into.Listen->Text, QString::fromLatin1(c.listen)) << trace;
        }
        // On unless --metrics-no-histogram is given, also after an error in --metrics-listen.
        EXPECT_EQ(into.Options.Histogram, c.histogram) << trace;
    }
}

} // namespace
