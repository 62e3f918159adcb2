// The connect dialog's result.
#pragma once

namespace pellumbra {

enum class ConnectResult : int { Connected = 1, Cancelled = 2, LinkFailed = 7 };

}  // namespace pellumbra
