/*
 * Declares the numbered functions that each turn a list of message arguments into finished US
 * English text. They share one signature, the same one the Spanish and Russian functions have, so
 * wording and arguments can vary without a change in how a message is called. A number has meaning
 * only inside its own table: this one runs to m32, the other two end at m31, so equal numbers need
 * not stand for the same message.
 */
#pragma once

// The message functions of the US English table. The accessors of `S` build their
// English texts with the same functions, so both always agree.

#include "app/generated/intl.h"

namespace intl::messages_en_us {

QString m0(const MessageArgs& args);
QString m1(const MessageArgs& args);
QString m2(const MessageArgs& args);
QString m3(const MessageArgs& args);
QString m4(const MessageArgs& args);
QString m5(const MessageArgs& args);
QString m6(const MessageArgs& args);
QString m7(const MessageArgs& args);
QString m8(const MessageArgs& args);
QString m9(const MessageArgs& args);
QString m10(const MessageArgs& args);
QString m11(const MessageArgs& args);
QString m12(const MessageArgs& args);
QString m13(const MessageArgs& args);
QString m14(const MessageArgs& args);
QString m15(const MessageArgs& args);
QString m16(const MessageArgs& args);
QString m17(const MessageArgs& args);
QString m18(const MessageArgs& args);
QString m19(const MessageArgs& args);
QString m20(const MessageArgs& args);
QString m21(const MessageArgs& args);
QString m22(const MessageArgs& args);
QString m23(const MessageArgs& args);
QString m24(const MessageArgs& args);
QString m25(const MessageArgs& args);
QString m26(const MessageArgs& args);
QString m27(const MessageArgs& args);
QString m28(const MessageArgs& args);
QString m29(const MessageArgs& args);
QString m30(const MessageArgs& args);
QString m31(const MessageArgs& args);
QString m32(const MessageArgs& args);

}  // namespace intl::messages_en_us
