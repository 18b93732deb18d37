#pragma once
// Result codes of the 2.0 transports: 0 is success, every other value names one failure
// and has one fixed message text (TcpErrorText).

#include <cstdint>
#include <string>

namespace qerno::service {

using TResultCode = int32_t;

// Connection and proxy.
inline constexpr TResultCode kOk = 0x0000;
inline constexpr TResultCode kErrConnectFailed = 0x1000;
inline constexpr TResultCode kErrInvalidHostIP = 0x1001;
inline constexpr TResultCode kErrInvalidPort = 0x1002;
inline constexpr TResultCode kErrSettingsWhileRunning = 0x1003;
inline constexpr TResultCode kErrCreateSocket = 0x1004;
inline constexpr TResultCode kErrSetRecvTimeout = 0x1005;
inline constexpr TResultCode kErrAlreadyConnected = 0x1006;
inline constexpr TResultCode kErrNotConnected = 0x1007;
inline constexpr TResultCode kErrNoServerInfo = 0x1008;
inline constexpr TResultCode kErrInterrupted = 0x1009;
inline constexpr TResultCode kErrExclusiveBusy = 0x100A;
inline constexpr TResultCode kErrAbandoned = 0x100B;
inline constexpr TResultCode kErrTimedOut = 0x100C;
inline constexpr TResultCode kErrNetworkProblem = 0x100D;
inline constexpr TResultCode kErrProxyRefusedOutgoing = 0x100E;
inline constexpr TResultCode kErrProxyRefusedConnection = 0x100F;
inline constexpr TResultCode kErrProxyAuthFailed = 0x1010;
inline constexpr TResultCode kErrServerShutDown = 0x1011;
inline constexpr TResultCode kErrHostUnreachable = 0x1012;
inline constexpr TResultCode kErrConnectionRefused = 0x1013;
inline constexpr TResultCode kErrNotAuthenticated = 0x1014;

// Link and tunnel.
inline constexpr TResultCode kErrSendFailed = 0x2000;
inline constexpr TResultCode kErrShortReceive = 0x2001;
inline constexpr TResultCode kErrNotEnoughBytes = 0x2002;
inline constexpr TResultCode kErrPeerClosed = 0x2003;
inline constexpr TResultCode kErrNoBandwidthControl = 0x2004;
inline constexpr TResultCode kErrLinkDropped = 0x2005;
inline constexpr TResultCode kErrRequestPending = 0x2006;
inline constexpr TResultCode kErrSendRequestFailed = 0x2007;
inline constexpr TResultCode kErrReceiveAutoStarts = 0x2008;
inline constexpr TResultCode kErrHttpControlClosed = 0x2009;
inline constexpr TResultCode kErrHttpTunnelFailed = 0x200A;
inline constexpr TResultCode kErrKeepAliveTooEarly = 0x200C;
inline constexpr TResultCode kErrMaxWaitExceeded = 0x200D;

// Packet format.
inline constexpr TResultCode kErrBadFormat = 0x3000;
inline constexpr TResultCode kErrUnsupported = 0x3001;
inline constexpr TResultCode kErrBadPacketLength = 0x3002;
inline constexpr TResultCode kErrBadPacketFlag = 0x3003;
inline constexpr TResultCode kErrBadResultKind = 0x3004;
inline constexpr TResultCode kErrSendTooLong = 0x3005;
inline constexpr TResultCode kErrSendEmpty = 0x3006;
inline constexpr TResultCode kErrSendCountTooSmall = 0x3007;
inline constexpr TResultCode kErrNoRequestParams = 0x3008;
inline constexpr TResultCode kErrInvalidParam = 0x3009;
inline constexpr TResultCode kErrLengthMismatch = 0x300A;
inline constexpr TResultCode kErrCrcFailed = 0x300B;

// File transfer.
inline constexpr TResultCode kErrCreateFile = 0x4000;
inline constexpr TResultCode kErrOpenFile = 0x4001;
inline constexpr TResultCode kErrReadFile = 0x4002;
inline constexpr TResultCode kErrWriteFile = 0x4003;
inline constexpr TResultCode kErrInvalidFileName = 0x4004;
inline constexpr TResultCode kErrFileNotFound = 0x4005;
inline constexpr TResultCode kErrInvalidFolder = 0x4006;
inline constexpr TResultCode kErrFileSize = 0x4007;
inline constexpr TResultCode kErrFileOffset = 0x4008;
inline constexpr TResultCode kErrInvalidLength = 0x4009;
inline constexpr TResultCode kErrFileArrivedUnexpected = 0x400A;
inline constexpr TResultCode kErrNoFileArrived = 0x400B;
inline constexpr TResultCode kErrFileNeedsReceive = 0x400C;

// Queues.
inline constexpr TResultCode kErrQueueEmpty = 0x5000;
inline constexpr TResultCode kErrLimitExceeded = 0x5001;
inline constexpr TResultCode kErrEnqueueFailed = 0x5002;
inline constexpr TResultCode kErrDequeueFailed = 0x5003;

// Overlapped input and output.
inline constexpr TResultCode kErrTooManyOverlapped = 0x6000;
inline constexpr TResultCode kErrCancelledInBackground = 0x6001;
inline constexpr TResultCode kErrIoRequestFailed = 0x6002;
inline constexpr TResultCode kErrBadOverlappedParams = 0x6003;
inline constexpr TResultCode kErrBindCompletionPort = 0x6004;
inline constexpr TResultCode kErrCannotPostAccept = 0x6005;
inline constexpr TResultCode kErrAsyncModeFailed = 0x6006;
inline constexpr TResultCode kErrCreateSendEvent = 0x6007;

// Service.
inline constexpr TResultCode kErrNoTimeoutControl = 39310;
inline constexpr TResultCode kErrNoProgressMonitor = 39311;
inline constexpr TResultCode kErrNoSocket = 39312;
inline constexpr TResultCode kErrCreateCompletionPort = 39313;
inline constexpr TResultCode kErrCreateListenSocket = 39314;
inline constexpr TResultCode kErrBindListenSocket = 39315;
inline constexpr TResultCode kErrListenFailed = 39316;
inline constexpr TResultCode kErrBindSocketToPort = 39317;
inline constexpr TResultCode kErrCreateLogFolder = 39318;
inline constexpr TResultCode kErrServiceStarted = 39319;
inline constexpr TResultCode kErrServiceNotStarted = 39320;
inline constexpr TResultCode kErrPostAccept = 39321;
inline constexpr TResultCode kErrUnknownFailure = 39322;
inline constexpr TResultCode kErrInvalidIndex = 39323;
inline constexpr TResultCode kErrListening = 0xFFFD;
// A transport that cannot get memory for a header or body buffer reports this; it has no
// text of its own.
inline constexpr TResultCode kErrOutOfMemory = 0xFFFE;
inline constexpr TResultCode kErrOther = 0xFFFF;

// The message of the code; with withCode the text is followed by "[$", the code in
// upper-case hexadecimal of at least four digits, and "]". Unknown codes read "未知错误".
std::string TcpErrorText(TResultCode code, bool withCode);

// Windows Sockets error numbers (10038, 10050, 10053, 10054, 10057, 10060, 10061, 10065)
// to result codes; any other number gives kErrOther.
TResultCode MapWinsockError(int winsockError);

// The same mapping for the errno values that our sockets report.
TResultCode MapSocketErrno(int err);
// The code of a connect that failed at its first hop. Through a proxy that hop is the
// proxy: a refusal there is the proxy's ("连接被代理拒绝"), not the service's, whose text
// ("可能是服务没有启动") would send the user to the wrong server.
TResultCode FirstHopFailure(TResultCode mapped, bool viaProxy);
// As MapSocketErrno; an errno outside the map is first logged as a line
// "原始Winsock错误:<number>" in "Debug/CommError.log" below the program folder.
TResultCode MapSocketErrnoLogged(int err);

}  // namespace qerno::service
