/*
 * Turns socket failures into the transports' result codes and those codes into the Chinese
 * messages users see. A failed call's error number goes through one of the mapping functions, and
 * the resulting code goes to TcpErrorText, which looks it up in a constant table. The errno
 * variants share one switch and differ only in whether an unmapped number leaves a log line. No
 * state is kept between calls, so the functions need no set order.
 */
#include "service20/result_codes.h"

#include <cerrno>
#include <cstdio>

#include "platform/app_paths.h"
#include "service20/service_utils.h"

namespace qerno::service {
namespace {

struct CodeText {
  TResultCode code;
  const char* text;
};

// Searched from the top by code, so the order of rows is free as long as each code appears once. A
// code without a row, such as kErrOutOfMemory (0xFFFE), gets kUnknownText.
constexpr CodeText kTexts[] = {
    {0x0000, "成功"},
    {0x1000, "连接服务器失败"},
    {0x1001, "无效的主机IP地址"},
    {0x1002, "无效端口"},
    {0x1003, "已运行时不允许改变设置"},
    {0x1004, "创建套接字失败"},
    {0x1005, "设置套接字接收超时失败"},
    {0x1006, "已连接或已经启动连接,不能再次连接"},
    {0x1007, "未连接,不能进行此操作"},
    {0x1008, "没有设置服务器信息"},
    {0x1009, "操作被中断"},
    {0x100A, "当前正在进行独占操作,无法处理本次请求"},
    {0x100B, "操作被放弃"},
    {0x100C, "已超出系统等待时间"},
    {0x100D, "网络出现问题,请检查网络!"},
    {0x100E, "代理拒绝外出请求"},
    {0x100F, "连接被代理拒绝"},
    {0x1010, "没有通过代理验证,请确认用户名口令"},
    {0x1011, "服务器已经关机"},
    {0x1012, "不存在这样的主机或目标网络不通"},
    {0x1013, "连接被对方拒绝,可能是服务没有启动"},
    {0x1014, "本次通讯没有通过认证"},
    {0x2000, "发送报文失败,连接可能已经断开"},
    {0x2001, "未收全足够数据(对方可能已终止连接)"},
    {0x2002, "未收够指定字节"},
    {0x2003, "远程主机主动放弃连接或者服务没有启动"},
    {0x2004, "无法控制发送带宽"},
    {0x2005, "取消与对方的连接,原因是到对方网络不通或者空闲时间超过限制"},
    {0x2006, "不能在上次请求未结束前再次请求"},
    {0x2007, "发送请求失败"},
    {0x2008, "接收将自动启动"},
    {0x2009, "HTTP控制通道连接已经断开,请重新连接"},
    {0x200A, "打开HTTP隧道没有成功"},
    {0x200C, "还未发生有效交互就要求保持连接"},
    {0x200D, "已经超出最长等待时间"},
    {0x3000, "错误的数据格式导致无法解析"},
    {0x3001, "不支持此项操作"},
    {0x3002, "非法报文长度"},
    {0x3003, "非法报文标志"},
    {0x3004, "非法处理结果类型"},
    {0x3005, "待发送内容超长"},
    {0x3006, "待发送内容为空"},
    {0x3007, "待发送字节数少于实际字节数或小于1"},
    {0x3008, "请求参数为空"},
    {0x3009, "无效参数值"},
    {0x300A, "数据长度参数与约定不符"},
    {0x300B, "CRC校验失败"},
    {0x4000, "创建文件失败"},
    {0x4001, "打开文件失败"},
    {0x4002, "读文件失败"},
    {0x4003, "写文件失败"},
    {0x4004, "无效文件名"},
    {0x4005, "未找到指定文件"},
    {0x4006, "无效的目录"},
    {0x4007, "获取文件大小失败"},
    {0x4008, "文件偏移无效"},
    {0x4009, "无效的长度或者长度超过限制"},
    {0x400A, "文件到达却未启动接收文件"},
    {0x400B, "没有文件到达,不能启动接收文件"},
    {0x400C, "文件到达需要启动文件接收"},
    {0x5000, "队列空"},
    {0x5001, "缓冲或配置超过最大限制"},
    {0x5002, "进入队列失败"},
    {0x5003, "出队列失败"},
    {0x6000, "重叠对象太多"},
    {0x6001, "操作被后台取消"},
    {0x6002, "系统处理当前I/O请求失败"},
    {0x6003, "重叠参数错误导致无法重叠"},
    {0x6004, "绑定到完成端口出错"},
    {0x6005, "无法继续投递接受连接操作"},
    {0x6006, "更改套接字到异步状态没有成功"},
    {0x6007, "创建发送事件失败"},
    {39310, "无法控制超时"},
    {39311, "系统错误,无法监控操作进度"},
    {39312, "无法创建套接字"},
    {39313, "创建完成端口失败"},
    {39314, "创建监听套接字失败"},
    {39315, "无法绑定监听套接字到本地IP"},
    {39316, "监听套接字无法监听"},
    {39317, "绑定套接字到完成端口失败"},
    {39318, "日志目录创建失败"},
    {39319, "服务已经启动或正在启动"},
    {39320, "服务未启动或正在停止"},
    {39321, "无法投递接受连接操作"},
    {39322, "未知错误导致处理没有完成,请检查输入条件!"},
    {39323, "无效的索引"},
    {0xFFFD, "监听出现错误"},
    {0xFFFF, "其他错误"},
};

constexpr const char* kUnknownText = "未知错误";

// `known` tells the caller whether a case matched, so the logging variant need not infer it from
// kErrOther. It is set on every path, whatever it held before.
TResultCode MapErrno(int err, bool& known) {
  known = true;
  switch (err) {
    case EBADF:
    case ENOTSOCK:
    case ENOTCONN:
      return kErrNotConnected;
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return kErrNetworkProblem;
    case ECONNABORTED:
      return kErrLinkDropped;
    // Writing to a connection the peer has closed can report EPIPE rather than ECONNRESET; both
    // mean the other side ended it.
    case ECONNRESET:
    case EPIPE:
      return kErrPeerClosed;
    case ETIMEDOUT:
      return kErrTimedOut;
    case ECONNREFUSED:
      return kErrConnectionRefused;
    default:
      known = false;
      return kErrOther;
  }
}

}  // namespace

std::string TcpErrorText(TResultCode code, bool withCode) {
  const char* text = kUnknownText;
  for (const CodeText& entry : kTexts) {
    if (entry.code == code) {
      text = entry.text;
      break;
    }
  }
  std::string result = text;
  if (withCode) {
    char suffix[16];
    // The cast gives %X the unsigned value it expects. Code 39310 ends in "[$998E]", success in
    // "[$0000]"; a negative code would take eight digits, which still fit the 16 bytes.
    std::snprintf(suffix, sizeof suffix, "[$%04X]", static_cast<uint32_t>(code));
    result += suffix;
  }
  return result;
}

// The numbers are written out, so this compiles without the Winsock headers.
TResultCode MapWinsockError(int winsockError) {
  switch (winsockError) {
    case 10038:  // not a socket
    case 10057:  // not connected
      return kErrNotConnected;
    case 10050:  // network down
    case 10065:  // host unreachable
      return kErrNetworkProblem;
    case 10053:  // connection aborted
      return kErrLinkDropped;
    case 10054:  // connection reset
      return kErrPeerClosed;
    case 10060:  // timed out
      return kErrTimedOut;
    case 10061:  // connection refused
      return kErrConnectionRefused;
    default:
      return kErrOther;
  }
}

TResultCode MapSocketErrno(int err) {
  bool known = false;
  return MapErrno(err, known);
}

// Only a refusal is reworded: 0x1013 through a proxy becomes 0x100F, while a timeout (0x100C)
// stays as it is, proxy or not.
TResultCode FirstHopFailure(TResultCode mapped, bool viaProxy) {
  return viaProxy && mapped == kErrConnectionRefused ? kErrProxyRefusedConnection : mapped;
}

TResultCode MapSocketErrnoLogged(int err) {
  bool known = false;
  const TResultCode code = MapErrno(err, known);
  // The returned code is the same kErrOther for every unmapped errno, so the log line is where the
  // original number survives.
  if (!known) {
    const std::filesystem::path log = platform::AppPath("Debug\\CommError.log");
    AppendTextLine(log, "原始Winsock错误:" + std::to_string(err), false, nullptr);
  }
  return code;
}

}  // namespace qerno::service
