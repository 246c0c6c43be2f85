// The shipped catalog: its content figures, the form of its document, and what the program shows
// of it. The figures test collects every figure that differs, so one run lists them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/build_config.h"
#include "base/encoding.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/patterns.h"
#include "catalog/catalog.h"
#include "catalog/catalog_testing.h"
#include "support/operations.h"
#include "support/process.h"
#include "sys/crypto.h"

namespace {

using dv::JsonReader;
using dv::Operation;
using dv::Parameter;
using Counts = std::map<std::string, int>;

// Every row of the shipped catalog: each service with its Actions in catalog order.
const std::map<std::string, std::string> kRows = {
    {"account",
     "CompanyRealNameAuth EmailBind GetUser LoginNotice Password PersonRealNameAuth "
     "PhoneBind RealNameAuth RealNameAuthStatus SecurityInfo User"},
    {"affiliate", "Affiliate AffiliateActive AffiliateRecord User Withdraw WithdrawRecord"},
    {"billing", "AccountsRecord CombineInvoices Funds FundsInfo Invoices"},
    {"cart",
     "AddProducts CartAddPromo CartCheckout CartClear CartPage CartRemove CartRemovePromo "
     "Products ProductsConfig ProductsTotal"},
    {"downloads", "Downloads GetDownloads"},
    {"help", "Knowledgebase KnowledgebaseContent"},
    {"log", "ApiLog LoginLog SystemLog"},
    {"login", "Login LoginAPI LoginPage Pwreset PwresetPage Register RegisterPage"},
    {"message", "DeleteMessage Message ReadMessage"},
    {"mf-cloud",
     "Detail HardOff HardReboot Off On Part Reboot Reinstall Renew Rescue ResetPassword "
     "Status Vnc"},
    {"mf-dcim",
     "Detail HardOff HardReboot Off On Part Reboot Reinstall Renew Rescue ResetPassword "
     "Status Vnc"},
    {"native-cart",
     "AddPromoToShop AddToShop AdvancedConfig CheckoutPage ClearCart EditToShop "
     "EditToShopPage GetCredit GetGateway GetLinkAgeListJson GetMarketApp GetProductConfig "
     "GetProducts GetQty GetShopDataPage GetTotal GlobalSearch HostInfo Index "
     "ModifyProductQty OntrialAndMax PostCreateProducts PostProductGroups "
     "PostResourceProduct ProList RemoveProduct RemovePromoToShop SetConfig SetConfigPost "
     "Settle Summary"},
    {"native-certification",
     "Certifi CompanyCertifiPost CompanyQueryPost PersonCertifiPost PersonQueryPost "
     "PersonToCompany Ping"},
    {"native-common", "AddindexDel AddindexPage AddindexPost Index"},
    {"native-contacts", "Delete Index Save"},
    {"native-contract",
     "Cancel Contract ContractBaseInfo ContractCreate ContractList ContractPost "
     "ContractSign Delete Download File Host Mail PostCancel PostPage PostPost Sign"},
    {"native-credit-limit", "CreditLimitInvoice CreditLimitPrepayment Index List UserInvoice"},
    {"native-dcim",
     "Bmc BuyFlowPacket BuyReinstallTimes CancelReinstall CheckAllReinstallStatus "
     "CheckReinstall CrackPass Detail Download GetReinstallStatus GetTrafficUsage "
     "HideLastResult Ikvm Kvm Novnc NovncPage Off On Reboot RefreshPowerStatus "
     "RefreshServerPowerStatus Reinstall Rescue Traffic UnsuspendReload"},
    {"native-down", "Cates ProductFile Search"},
    {"native-host", "GetHostStatus"},
    {"native-index",
     "Common_list CreateList Del_cwxt_home_login GetFriendlyLinks GetHeader Index SaleList"},
    {"native-interflow", "InterflowAccountBind InterflowAccountBindInfo"},
    {"native-local-proxy",
     "AddToCart Auth EditToCart EditToCartPage HostApi HostApi_DELETE_345616 "
     "HostApi_DELETE_91c07a HostApi_GET_013382 HostApi_GET_345616 HostApi_GET_91c07a "
     "HostApi_POST_345616 HostApi_POST_91c07a HostApi_PUT_345616 HostApi_PUT_91c07a "
     "ProductApi ProductApi_GET_3743cc ProductApi_GET_7199c7 ProductApi_GET_8a3bc5 "
     "ProductApi_GET_a3583a ProductApi_GET_c0d226 ProductApi_GET_e797e4 "
     "ProductApi_POST_20ec83 ProductApi_POST_6d309a ProductApi_POST_dd1926 ResourceApi "
     "ResourceApi_DELETE_829371 ResourceApi_DELETE_bd7dba ResourceApi_DELETE_e033f2 "
     "ResourceApi_GET_829371 ResourceApi_GET_aa6fe2 ResourceApi_GET_b90c3d "
     "ResourceApi_GET_e033f2 ResourceApi_POST_27b215 ResourceApi_POST_aa6fe2 "
     "ResourceApi_POST_b2fc32 ResourceApi_POST_b90c3d ResourceApi_POST_bd7dba "
     "ResourceApi_PUT_829371 ResourceApi_PUT_e033f2 VncPage"},
    {"native-login",
     "Aff ApiLogin EmailLogin GetProuductlistPage GetSecondVerifyPage LoginRegisterIndex "
     "MobileLoginVerify MobileLoginVerifyPage MobileSend PhonePassLogin ResourceLogin "
     "SecondVerifySend Verify"},
    {"native-news", "GetCateList GetContent GetList GetNotice GetNoticeContent GetNoticeList"},
    {"native-oauth",
     "BindEmailSend BindLoginEmail BindLoginPhone BindPhoneSend Callback CallbackInfo "
     "Listing Url"},
    {"native-oauth-bind", "Bind Listing Untie"},
    {"native-order", "CheckOrder Orders"},
    {"native-pay",
     "ApplyCredit ApplyCreditLimit ChangePaymt GetGatewayList InvoicePage OrderList "
     "Recharge RechargePage StartPay UseCreditPage"},
    {"native-product-divert", "PostNameToUser"},
    {"native-provision",
     "CustomFunc ExecCustomButton Execute GetChartData GetClientAreaContent "
     "PostClientAreaContent SslCertCustomButton SslCertDown"},
    {"native-record-log", "GetUserLogDcs GetUserLogs"},
    {"native-register",
     "PassEmailReset PassPhoneReset RegisterEmail RegisterEmailSend RegisterPhone "
     "RegisterPhoneSend ResetEmailSend ResetPhoneSend"},
    {"native-system-message", "DeleteSystemMessage GetMessageList GetUnreadList ReadSystemMessage"},
    {"native-ticket",
     "CloseTicket CreateTicket DownloadAttachment Evaluate GetDepartmentList GetList "
     "GetOpenTicketPage GetTicketCustom ReplyTicket TicketDetail"},
    {"native-upgrade",
     "AddPromoCodeToConfig AddPromoToProduct CheckoutConfigUpgrade CheckoutProductUpgrade "
     "GetUpgradeConfigPage GetUpgradeProductPage Index OrderStatus "
     "RemovePromoCodeFromConfig RemovePromoFromProduct UpgradeConfigPost UpgradeProduct "
     "UpgradeProductPost"},
    {"native-upload", "Upload UploadFile UploadImage"},
    {"native-upper-reaches",
     "DcimClientCancelReinstall DcimClientCrackPass DcimClientGetOs DcimClientReinstall "
     "DcimClientReinstallStatus"},
    {"native-user",
     "Areas AutoApiPwd Bind_email Bind_email_handle Bind_phone_change Bind_phone_code "
     "Bind_phone_handle Bind_phone_send Bind_wechat Bind_wechat_handle "
     "Bind_wechat_handle_GET_faa810 Change_email Change_email_handle CheckOriginPhone "
     "Country GetApiPwd GetAreas GetSaler GetSecondVerifyPage Index LogOut "
     "LoginEmailReminder LoginSmsReminder ModifyApiPwd ModifyPassword RemindEmailSend "
     "RemindSend SecondVerifySend SetSaler ToggleSecondVerify Update User_action_log"},
    {"native-user-affiliate",
     "Activation Affbuyrecord Affindex Affpage Useraffilist Withdraw Withdrawrecord"},
    {"native-user-invoice",
     "AccountsRecord CombineInvoices ConsumeRecord CreditRecord DeleteOrder FinanceRecord "
     "GetCombineInvoices GetInvoices GetInvoicesDetail RechargeRecord RefundRecord "
     "WithdrawRecord"},
    {"native-v10-cart",
     "AddToCart Auth Configure Configure_GET_0f9a50 Configure_GET_eca226 Duration "
     "Duration_POST_4e3dd7 EditToCart EditToCartPage Image Image_GET_d46bb3 "
     "ModuleCalculatePrice SelfDefinedField V10DataCenter V10HostAutoRenew "
     "V10HostAutoRenewPage V10HostDetail V10HostList V10HostList_GET_38f6ec "
     "V10HostList_GET_dc5546 V10HostNotes V10HostRefundPage V10HostView "
     "V10IdcsmartCommonCalculate V10IdcsmartCommonConfigoption V10IdcsmartCommonHostArea "
     "V10IdcsmartCommonHostChart V10IdcsmartCommonHostConfigoption "
     "V10IdcsmartCommonHostCustomProvision V10IdcsmartCommonHostProvision "
     "V10IdcsmartCommonLog V10IdcsmartCommonUpgradeConfig "
     "V10IdcsmartCommonUpgradeConfigPost V10IdcsmartCommonUpgradeConfig_POST_7bdc44 "
     "V10MfCloudBackup V10MfCloudBackupConfig V10MfCloudBackupConfig_GET_0a8d20 "
     "V10MfCloudBackupCreate V10MfCloudBackupCreate_POST_889ed1 V10MfCloudBackupDelete "
     "V10MfCloudBackupDelete_DELETE_0581e6 V10MfCloudBackupRestore "
     "V10MfCloudBackupRestore_POST_0b0f9b V10MfCloudBackup_GET_889ed1 V10MfCloudChart "
     "V10MfCloudChart_GET_f5f714 V10MfCloudCommonConfig V10MfCloudCommonConfig_GET_952a51 "
     "V10MfCloudDetail V10MfCloudDetail_GET_18b141 V10MfCloudDisk V10MfCloudDiskMount "
     "V10MfCloudDiskMount_POST_11e013 V10MfCloudDiskPrice V10MfCloudDiskPrice_POST_af0afb "
     "V10MfCloudDiskResize V10MfCloudDiskResize_POST_c3429c V10MfCloudDiskUnmount "
     "V10MfCloudDiskUnmount_POST_108a1b V10MfCloudDisk_GET_925191 V10MfCloudExit "
     "V10MfCloudExit_POST_1873f1 V10MfCloudFlow V10MfCloudFlowPacket "
     "V10MfCloudFlow_GET_4024db V10MfCloudHardOff V10MfCloudHardOff_POST_c5e511 "
     "V10MfCloudHardReboot V10MfCloudHardReboot_POST_5a83b6 V10MfCloudImageCheck "
     "V10MfCloudImageCheck_GET_21abde V10MfCloudIp V10MfCloudIpNew V10MfCloudIpNum "
     "V10MfCloudIpNum_GET_2686ba V10MfCloudIp_GET_0e7e0d V10MfCloudIpv6 "
     "V10MfCloudIpv6_GET_aeeb21 V10MfCloudLine V10MfCloudLine_GET_fd65f1 V10MfCloudLog "
     "V10MfCloudLog_GET_dc576f V10MfCloudMachine V10MfCloudMachine_POST_759cfc "
     "V10MfCloudNatAcl V10MfCloudNatAclDelete V10MfCloudNatAclDelete_DELETE_b3a5cb "
     "V10MfCloudNatAclPost V10MfCloudNatAclPost_POST_b3a5cb V10MfCloudNatAcl_GET_b3a5cb "
     "V10MfCloudNatWeb V10MfCloudNatWebDelete V10MfCloudNatWebDelete_DELETE_27df81 "
     "V10MfCloudNatWebPost V10MfCloudNatWebPost_POST_27df81 V10MfCloudNatWeb_GET_27df81 "
     "V10MfCloudOff V10MfCloudOff_POST_277960 V10MfCloudOn V10MfCloudOn_POST_f024ad "
     "V10MfCloudPackage V10MfCloudPackage_GET_21259e V10MfCloudPart "
     "V10MfCloudPart_GET_516c72 V10MfCloudRealData V10MfCloudRealData_GET_479ab7 "
     "V10MfCloudReboot V10MfCloudReboot_POST_3f665a V10MfCloudRecommendConfig "
     "V10MfCloudRecommendConfigPrice V10MfCloudReinstall V10MfCloudReinstall_POST_d2536c "
     "V10MfCloudRemoteInfo V10MfCloudRemoteInfo_GET_99e209 V10MfCloudRescue "
     "V10MfCloudRescue_POST_459bb0 V10MfCloudResetPassword "
     "V10MfCloudResetPassword_POST_2a0f9d V10MfCloudSnapshot V10MfCloudSnapshotCreate "
     "V10MfCloudSnapshotCreate_POST_1f2371 V10MfCloudSnapshotDelete "
     "V10MfCloudSnapshotDelete_DELETE_f9a10f V10MfCloudSnapshotRestore "
     "V10MfCloudSnapshotRestore_POST_6b1dd3 V10MfCloudSnapshot_GET_1f2371 V10MfCloudSshKey "
     "V10MfCloudStatus V10MfCloudStatus_GET_181e7f V10MfCloudUpgradeOrder "
     "V10MfCloudUpgradeOrder_POST_121895 V10MfCloudVnc V10MfCloudVncPage "
     "V10MfCloudVncPage_GET_9dede9 V10MfCloudVnc_POST_9dede9 V10MfCloudVpcNetwork "
     "V10MfCloudVpcNetworkChange V10MfCloudVpcNetworkChange_PUT_48af36 "
     "V10MfCloudVpcNetworkDelete V10MfCloudVpcNetworkDelete_DELETE_bde554 "
     "V10MfCloudVpcNetworkList V10MfCloudVpcNetworkListSearch "
     "V10MfCloudVpcNetworkListSearch_GET_6c9816 V10MfCloudVpcNetworkList_GET_48af36 "
     "V10MfCloudVpcNetworkPut V10MfCloudVpcNetworkPut_PUT_bde554 "
     "V10MfCloudVpcNetwork_POST_48af36 V10PhoneCode V10RenewPage V10ValidateSettle"},
    {"native-wechat", "Get_wechat_config Index Login_handle"},
    {"native-yun-finance", "ApiOpen ResetApiPwd Summary"},
    {"news", "News NewsContent"},
    {"payment", "Credit Fund FundDelete Pay Status"},
    {"public", "Captcha Code Gateway SecondVerify"},
    {"security-group",
     "BindHost BindHosts Create CreateRule CreateRulesBatch Delete DeleteRule Get GetRule "
     "Hosts List Rules UnbindHost Update UpdateRule"},
    {"server",
     "Bmc Charts Custom DeleteCancel GetCancelPage GetHostDetail GetHostDownloads "
     "GetHostLogs GetHosts GetHostsCates GetReinstall Hard_off Hard_reboot "
     "HostDownloadFile Ikvm Kvm Module Off On PostCancel Reboot Reinstall ReinstallBuy "
     "Renew RenewAuto RenewBatch RenewBatchPage RenewPage Repassword Rescue Status "
     "UpgradeConfig1 UpgradeConfigCheckout UpgradeConfigPage1 UpgradeConfigPromo "
     "UpgradeConfigPromoRemove UpgradeHost UpgradeHostPage UpgradeProductAddPromo "
     "UpgradeProductCheckout UpgradeProductRemovePromo Vnc"},
    {"ticket", "CreateTicket GetOpenTicketPage GetTickets ReplyTicket TicketDetail"},
};

// Expected `reason` texts, compared byte for byte with the shipped rows. countRows expects this
// one 152 times and kVerifyReason 13 times, which together make the 165 interactive rows.
// tellingRows() also splices both into its literals, so a change of wording in the catalog has to
// be repeated here.
const std::string kBrowserReason = "需要浏览器交互或缺少安全的动态参数枚举";
const std::string kVerifyReason = "需要浏览器完成验证、实名认证或安全敏感交互；CLI 不绕过原有校验";

// ---- Rendering figures for the failure message ----

std::string render(int n) {
  // The overload that renders a figure is picked by the figure's type when Figures::expect is
  // instantiated. A figure of a new type needs its own overload here, declared ahead of the class
  // as these are.
  return std::to_string(n);
}
// The quotes make an empty text visible: a lost value is reported as "" and not as a gap in the
// line.
std::string render(const std::string& s) {
  return "\"" + s + "\"";
}
// Entries come out in key order because Counts is a std::map, so two reports of the same figure
// can be compared by eye. GET twice and PUT once render as {GET: 2, PUT: 1}.
std::string render(const Counts& counts) {
  std::string out = "{";
  for (const auto& [key, n] : counts) {
    // The text starts as the single character "{", so a length above 1 means that an entry has
    // been written already. No comma goes before the first entry, and an empty map gives "{}".
    if (out.size() > 1) out += ", ";
    out += key + ": " + std::to_string(n);
  }
  return out + "}";
}
// Elements are written bare, in the order of the list. The lists shown this way hold row names
// such as "news News" or member names, so the comma is enough to tell them apart.
std::string render(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const std::string& s : list) out += (out.size() > 1 ? ", " : "") + s;
  return out + "]";
}

// Gathers the figures that differ and raises nothing itself. The count and check functions all
// write to one instance, and the test asserts once at its end, so an early difference does not
// hide a later one.
class Figures {
 public:
  // Both arguments must have the same type T. Callers therefore cast sizes to int before comparing
  // them with an int literal, and turn string views into std::string. A want written as {} takes
  // no part in the deduction: T then comes from got, and the expected value is an empty list.
  template <typename T>
  void expect(const std::string& figure, const T& got, const T& want) {
    // Only operator== is asked of T. For Counts this is whole-map equality, so an unexpected key
    // is a difference too, as is a key that was never counted where a number was expected.
    if (!(got == want))
      differences_.push_back(figure + ": " + render(got) + ", expected " + render(want));
  }
  // Each difference begins with its own line feed, so the report can follow a heading directly. It
  // is empty when nothing differs.
  std::string report() const {
    std::string out;
    for (const std::string& d : differences_) out += "\n  " + d;
    return out;
  }
  bool ok() const { return differences_.empty(); }

 private:
  // Descriptions in the order in which the checks ran. An entry is added only on a difference,
  // which is why an empty list means success.
  std::vector<std::string> differences_;
};

// ---- The document as an ordered tree, members in the order written ----

struct Node {
  // A default Node is a Null without keys. documentRow() returns one when it finds no row, and its
  // caller detects that by the empty key list.
  JsonReader::Token kind = JsonReader::Token::Null;
  std::string text;
  // readNode() appends to both lists together, and member() relies on equal lengths. Code that
  // drops or adds a key must do the same to its value, as documentRow() does.
  std::vector<std::string> keys;  // an object's keys, and their values at the same index
  std::vector<Node> values;
  std::vector<Node> items;  // an array's elements

  // Gives the first value stored under the key, or nullptr. A node that is not an object has no
  // keys and so also gives nullptr. The pointer leads into `values` and holds only as long as this
  // node lives and that vector is not changed.
  const Node* member(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
};

// Compares whole trees, since the vector comparisons come back to this operator for each child.
// Key order counts: the same members in another order are unequal. Scalars compare by the text the
// reader gave, so numbers are not converted first.
bool operator==(const Node& a, const Node& b) {
  return a.kind == b.kind && a.text == b.text && a.keys == b.keys && a.values == b.values &&
         a.items == b.items;
}

// Reads one value whose first token `t` has already been taken, and stops right after the value's
// last token. The token is passed in because the array loop must look at it before it knows
// whether another element follows. On false the node is only partly filled.
bool readNode(JsonReader& reader, JsonReader::Token t, Node& node) {
  node.kind = t;
  if (t == JsonReader::Token::BeginObject) {
    // The loop stops at the first token that is not a key. Only EndObject makes that a proper end,
    // so an error or the end of the text inside an object returns false.
    for (t = reader.next(); t == JsonReader::Token::Key; t = reader.next()) {
      node.keys.emplace_back(reader.text());
      // The slot is created first and filled in place. The reference from back() stays good during
      // the recursion, because the nested call grows the child's own vectors and not this one.
      node.values.emplace_back();
      if (!readNode(reader, reader.next(), node.values.back())) return false;
    }
    return t == JsonReader::Token::EndObject;
  }
  if (t == JsonReader::Token::BeginArray) {
    // Any token but EndArray is handed on as the start of an element. An Error or End token fails
    // in the nested call, so a text cut short inside an array ends the loop and does not keep it
    // running.
    for (t = reader.next(); t != JsonReader::Token::EndArray; t = reader.next()) {
      node.items.emplace_back();
      if (!readNode(reader, t, node.items.back())) return false;
    }
    return true;
  }
  // Scalars are left: the text is copied into the node, and the kind tells a string "true" from
  // the literal. The tokens refused below cannot stand for a value; Key, for example, belongs to
  // the object loop above.
  node.text = reader.text();
  return t != JsonReader::Token::Error && t != JsonReader::Token::End &&
         t != JsonReader::Token::EndObject && t != JsonReader::Token::Key;
}

// Parses one JSON text; a text that does not parse gives a node of kind Error.
Node parseOrdered(std::string text) {
  // `text` is taken by value and outlives the reader, which works on it. The resulting tree holds
  // its own strings, so it can be returned after both are gone.
  JsonReader reader(text);
  Node node;
  // The order matters: the value is read first, and only after it succeeded is one more token
  // asked for. That token must be End, so a complete value followed by anything else is rejected
  // too.
  if (!readNode(reader, reader.next(), node) || reader.next() != JsonReader::Token::End) {
    // The Error node has no keys, so member() gives nullptr on it and callers fall into their
    // branch for an absent member without checking the kind.
    return Node{JsonReader::Token::Error, {}, {}, {}, {}};
  }
  return node;
}

// The catalog as it lies in the source tree, read once per process. The version test hashes these
// bytes and the describe test parses them, while the figures test works on dv::embeddedCatalog(),
// the bytes built into the program.
const std::string& documentBytes() {
  static const std::string bytes = dvtest::readFile(DV_SOURCE_DIR "/catalog/catalog.json");
  return bytes;
}

// The document's row for one operation, without the provenance members that records drop.
Node documentRow(std::string_view service, std::string_view action) {
  // Parsed on the first call and then kept, since the describe test asks for one row after another
  // and each parse covers all 595 rows.
  static const Node document = parseOrdered(documentBytes());
  const Node* operations = document.member("operations");
  if (operations == nullptr) return {};
  for (const Node& row : operations->items) {
    const Node* s = row.member("service");
    const Node* a = row.member("action");
    // The two null tests must come before the dereferences. A row without a service or an action
    // is passed over and does not stop the search.
    if (s == nullptr || a == nullptr || s->text != service || a->text != action) continue;
    Node out;
    // The kind has to be copied along with the members: operator== compares it, and a default Null
    // would differ from the object parsed out of the program's output.
    out.kind = row.kind;
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      const std::string& key = row.keys[i];
      // These three are among the members that checkDocumentForm() requires of every document row,
      // but the describe output is expected without them. The others keep their order, because the
      // comparison of nodes depends on it.
      if (key == "controller" || key == "target" || key == "source") continue;
      out.keys.push_back(key);
      out.values.push_back(row.values[i]);
    }
    return out;
  }
  return {};
}

// ---- Walking the records ----

template <typename F>
void eachParameter(const std::vector<Parameter>& list, int depth, const F& visit) {
  // Visits a parameter before its children, passing its depth. Callers start at 1, so a child of a
  // top-level parameter arrives with depth 2.
  for (const Parameter& p : list) {
    visit(p, depth);
    eachParameter(p.Children, depth + 1, visit);
  }
}

// Lists the path segments that start with a colon, without the colon, in path order and with
// repeats kept. For "/console/v1/mf_cloud/:id/reboot" the segments are "", "console", "v1",
// "mf_cloud", ":id" and "reboot", so the result is just "id".
std::vector<std::string> placeholders(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // With <= a path that ends in "/" still gets its last, empty segment looked at. `start` then
  // equals the size, which substr accepts, and the next step moves it past the end and stops the
  // loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    // The emptiness test guards the access to the first character: a leading slash alone already
    // yields an empty segment. A colon further inside a segment does not count.
    if (!segment.empty() && segment[0] == ':') names.emplace_back(segment.substr(1));
    start = end + 1;
  }
  return names;
}

// The "service Action" form used in the lists of offending rows. The keys of tellingRows() have
// the same form, so a reported name can be looked up there directly.
std::string name(const Operation& op) {
  return std::string(op.Service) + " " + std::string(op.Action);
}

// An Action named for a second route of its handler: "_" + method + "_" + six hex digits.
bool hasMethodSuffix(std::string_view action, std::string* method) {
  // Static, so the expression is compiled once and not for each of the 595 rows. Only lower-case
  // hex digits count, and regex_match demands the whole Action: "V10MfCloudVnc_POST_9dede9"
  // matches and captures "POST", while "User_action_log" does not match.
  static const std::regex suffix(".*_(GET|POST|PUT|DELETE)_[0-9a-f]{6}");
  std::smatch m;
  // A named copy is needed because the match holds iterators into the string it searched. They are
  // read further down, so the string must still be alive then. Without a match `*method` is left
  // as it was.
  const std::string text(action);
  if (!std::regex_match(text, m, suffix)) return false;
  *method = m[1].str();
  return true;
}

// The compact JSON of a record parameter, for the rows below.
std::string field(std::string_view name, std::string_view type, bool required,
                  std::string_view description, const std::string& children = "") {
  // Writes the members in the order name, type, required, description, children, since the result
  // is compared as text. The arguments go in unescaped, so they must not hold quotes, backslashes
  // or line ends. `children` is a list of finished objects joined by commas, without the brackets.
  return "{\"name\":\"" + std::string(name) + "\",\"type\":\"" + std::string(type) +
         "\",\"required\":" + (required ? "true" : "false") + ",\"description\":\"" +
         std::string(description) + "\",\"children\":[" + children + "]}";
}

// Adds commas between the parts but no brackets; the callers' literals or field() supply those.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

std::string optionalFields(std::string_view type,
                           const std::vector<std::pair<std::string, std::string>>& list) {
  // For runs of fields that share a type and are all optional. The order of the pairs is kept, and
  // it has to be the catalog's own order for the text comparison to hold.
  std::vector<std::string> parts;
  for (const auto& [n, d] : list) parts.push_back(field(n, type, false, d));
  return join(parts);
}

// The rows that show the catalog's conventions, as the records write them.
std::vector<std::pair<std::string, std::string>> tellingRows() {
  // The children of the `client` field in the account GetUser response. They are all strings, even
  // `credit` and the 1/0 flag, because the rows record the types as the catalog states them.
  const std::string client =
      optionalFields("string", {{"email", "邮箱"},
                                {"phone_code", "手机区号"},
                                {"phone", "手机号"},
                                {"qq", "QQ号"},
                                {"username", "真实姓名"},
                                {"companyname", "公司名称"},
                                {"country", "国家"},
                                {"province", "省份"},
                                {"city", "城市"},
                                {"region", "地区"},
                                {"address", "地址"},
                                {"defaultgateway", "默认支付方式"},
                                {"marketing_emails_opt_in", "接受营销信息，1接收，0不接收"},
                                {"credit", "余额"}});
  const std::string paging = join(
      {field("page", "int", false, "分页/搜索"), field("limit", "int", false, "分页/搜索"),
       field("orderby", "string", false, "分页/搜索"), field("sort", "string", false, "分页/搜索"),
       field("keywords", "string", false, "分页/搜索")});
  const std::string cate =
      join({field("id", "int", false, "分类 ID"), field("title", "string", false, "分类名称"),
            field("alias", "string", false, "分类别名"), field("count", "int", false, "新闻数")});
  const std::string news = join(
      {field("id", "int", false, "新闻 ID"), field("title", "string", false, "标题"),
       field("keywords", "string", false, "关键词"), field("description", "string", false, "摘要"),
       field("head_img", "string", false, "封面图地址"), field("read", "int", false, "阅读数"),
       field("create_time", "int", false, "创建时间"),
       field("update_time", "int", false, "更新时间"), field("push_time", "int", false, "发布时间"),
       field("label", "string", false, "标签")});
  // The description shared by the two native rows below. The comma at its end belongs to the
  // literal, so the next member can be appended directly.
  const std::string native =
      R"("description":"当前主站注册的客户接口；参数以实际接口/前端调用为准，JSON 输入不推测必填字段",)";
  // Each row stands for a case: nested response fields, a placeholder with its required int
  // parameter and an empty original_path, an unstructured schema, a disabled row with a reason,
  // the method "*", and a public row with array[] fields. The key is split at its space by both
  // users. The text must equal describedCompactly() byte for byte, so there is no white space
  // between members.
  return {
      {"account GetUser",
       R"({"service":"account","action":"GetUser","title":"获取会员基础资料",)"
       R"("description":"获取会员基础资料","method":"GET","path":"/cli-api/v1/account/GetUser",)"
       R"("original_path":"/v1/user","risk":"read","public":false,"enabled":true,"reason":"",)"
       R"("params":[],"response":[)" +
           field("client", "array", false, "客户资料", client) + "," +
           field("country", "array", false, "国家") + "]}"},
      {"mf-cloud Reboot",
       R"({"service":"mf-cloud","action":"Reboot","title":"新服务器 reboot",)"
       R"("description":"复用当前兼容控制器；按模块能力决定是否支持","method":"POST",)"
       R"("path":"/console/v1/mf_cloud/:id/reboot","original_path":"","risk":"destructive",)"
       R"("public":false,"enabled":true,"reason":"","params":[)" +
           field("id", "int", true, "主机 ID") + R"(],"response":[]})"},
      {"native-dcim Reboot",
       R"({"service":"native-dcim","action":"Reboot","title":"dcim/reboot",)" + native +
           R"("method":"POST","path":"/dcim/reboot","original_path":"/dcim/reboot",)"
           R"("risk":"destructive","public":false,"enabled":true,"reason":"","params":[],)"
           R"("response":[],"schema_mode":"unstructured"})"},
      {"login LoginAPI",
       R"({"service":"login","action":"LoginAPI","title":"API登录",)"
       R"("description":"获取支持的登录方式中有API登录方式才可用该接口。","method":"POST",)"
       R"("path":"/cli-api/v1/login/LoginAPI","original_path":"/v1/login_api",)"
       R"("risk":"interactive","public":false,"enabled":false,"reason":")" +
           kVerifyReason + R"(","params":[)" +
           join({field("account", "string", true, "手机号或邮箱"),
                 field("password", "string", true, "API密钥")}) +
           R"(],"response":[)" + field("jwt", "string", false, "登录成功，返回登录凭证") + "]}"},
      {"native-user-affiliate Affbuyrecord",
       R"({"service":"native-user-affiliate","action":"Affbuyrecord","title":"affbuyrecord",)" +
           native +
           R"("method":"*","path":"/affbuyrecord","original_path":"/affbuyrecord",)"
           R"("risk":"interactive","public":false,"enabled":false,"reason":")" +
           kBrowserReason + R"(","params":[],"response":[],"schema_mode":"unstructured"})"},
      {"news News",
       R"({"service":"news","action":"News","title":"获取新闻中心","description":"获取新闻中心",)"
       R"("method":"GET","path":"/cli-api/v1/news/News","original_path":"v1/news",)"
       R"("risk":"read","public":true,"enabled":true,"reason":"","params":[)" +
           paging + R"(],"response":[)" +
           join({field("total", "int", false, "总数"),
                 field("cate", "array[]", false, "分类", cate),
                 field("news", "array[]", false, "新闻", news)}) +
           "]}"},
  };
}

// ---- The figures ----

void countRows(const dv::Catalog& catalog, Figures& f) {
  // The size and version casts bring both sides to int, as expect() needs one type for both. The
  // row total of 595 is also what the groupings further down add up to: methods, risks, reasons
  // and schema modes each cover every row once.
  f.expect("version", static_cast<int>(catalog.Version), 1);
  f.expect("site", std::string(catalog.Site), std::string(dv::kSiteOrigin));
  f.expect("generated", std::string(catalog.Generated), std::string("2026-12-20"));
  f.expect("rows", static_cast<int>(catalog.Operations.size()), 595);

  // Joins the Actions of each service in the order met, in the form that kRows uses. Comparing the
  // joined texts therefore catches a moved or repeated Action as well as an added or lost one.
  std::map<std::string, std::string> rows;
  for (const Operation& op : catalog.Operations) {
    std::string& actions = rows[std::string(op.Service)];
    actions += (actions.empty() ? "" : " ") + std::string(op.Action);
  }
  // Must run before the loop below: rows[service] there inserts an empty entry for a service the
  // catalog lacks, which would raise this count and hide the loss.
  f.expect("services", static_cast<int>(rows.size()), 50);
  for (const auto& [service, actions] : kRows) {
    f.expect("Actions of " + service, rows[service], actions);
  }
  // The loop above only sees services that kRows knows. This one finds the others and reports each
  // against an empty name, which no real service equals.
  for (const auto& [service, actions] : rows) {
    if (!kRows.count(service)) f.expect("unexpected service", service, std::string());
  }

  // Filled in one pass over the rows and compared afterwards. The lists of names keep catalog
  // order, so an expected list must be written in that order too.
  Counts methods, risks, riskByMethod, reasons, schemaModes, enabledReasons;
  std::vector<std::string> publicRows, publicNotRead, enabledMismatch, starRows;
  for (const Operation& op : catalog.Operations) {
    ++methods[std::string(op.Method)];
    ++risks[std::string(op.Risk)];
    // Keys such as "write POST" cross the two groupings. The parts must agree with both totals:
    // the five read, write, destructive and interactive GET figures give 192 + 5 + 1 + 80 = 278,
    // the GET count, and the write figures give 102 + 17 + 7 + 5 = 131.
    ++riskByMethod[std::string(op.Risk) + " " + std::string(op.Method)];
    ++reasons[std::string(op.Reason)];
    // A row without a schema mode is counted under a word of its own, so the report does not show
    // a number behind an empty key.
    ++schemaModes[op.SchemaMode.empty() ? "absent" : std::string(op.SchemaMode)];
    if (op.Public) publicRows.push_back(name(op));
    if (op.Public && op.Risk != "read") publicNotRead.push_back(name(op));
    // Enabled must be the exact opposite of interactive. Equal truth values are the mismatch: both
    // true is an interactive row that is enabled, both false is another row that is disabled.
    if (op.Enabled == (op.Risk == "interactive")) enabledMismatch.push_back(name(op));
    if (op.Enabled) ++enabledReasons[std::string(op.Reason)];
    if (op.Method == "*") starRows.push_back(name(op));
  }
  f.expect("methods", methods,
           Counts{{"GET", 278}, {"POST", 250}, {"PUT", 34}, {"DELETE", 30}, {"*", 3}});
  f.expect("risks", risks,
           Counts{{"read", 193},
                  {"interactive", 165},
                  {"write", 131},
                  {"destructive", 75},
                  {"financial", 31}});
  f.expect("risk by method", riskByMethod,
           Counts{{"read GET", 192},
                  {"read POST", 1},
                  {"write POST", 102},
                  {"write PUT", 17},
                  {"write DELETE", 7},
                  {"write GET", 5},
                  {"destructive POST", 49},
                  {"destructive DELETE", 16},
                  {"destructive PUT", 9},
                  {"destructive GET", 1},
                  {"financial POST", 30},
                  {"financial PUT", 1},
                  {"interactive GET", 80},
                  {"interactive POST", 68},
                  {"interactive PUT", 7},
                  {"interactive DELETE", 7},
                  {"interactive *", 3}});
  f.expect("public rows", publicRows,
           std::vector<std::string>{"cart Products", "cart ProductsConfig", "cart ProductsTotal",
                                    "downloads GetDownloads", "help Knowledgebase",
                                    "help KnowledgebaseContent", "news News", "news NewsContent",
                                    "public Gateway"});
  f.expect("public rows that are not read", publicNotRead, {});
  f.expect("rows whose enabled flag disagrees with interactive", enabledMismatch, {});
  f.expect("reasons", reasons, Counts{{"", 430}, {kBrowserReason, 152}, {kVerifyReason, 13}});
  // Together with the line above, this ties reasons to the flag. The 430 empty reasons all belong
  // to enabled rows, so each of the 595 - 430 = 165 disabled rows carries one of the two texts.
  f.expect("reasons of enabled rows", enabledReasons, Counts{{"", 430}});
  f.expect("schema modes", schemaModes, Counts{{"unstructured", 462}, {"absent", 133}});
  f.expect("method * rows", starRows,
           std::vector<std::string>{"native-record-log GetUserLogDcs",
                                    "native-user-affiliate Affbuyrecord",
                                    "native-user-affiliate Withdrawrecord"});
}

// Checks the paths against the parameters and the Action names of the same rows. Counts are
// compared with fixed figures, while the lists collect offenders and must stay empty.
void countPaths(const dv::Catalog& catalog, Figures& f) {
  int colonRows = 0, suffixed = 0;
  Counts segmentsPerRow, names;
  std::vector<std::string> badPlaceholders, badSuffix, badPaths, unusablePaths;
  for (const Operation& op : catalog.Operations) {
    const std::vector<std::string> found = placeholders(op.Path);
    if (!found.empty()) {
      ++colonRows;
      // Keyed by the number of placeholders in the row. The two views must agree: 190 + 37 + 7 + 4
      // = 238 rows, and 190 + 2 * 37 + 3 * 7 + 4 * 4 = 301 placeholders, which is also the sum of
      // the counts by name.
      ++segmentsPerRow[std::to_string(found.size())];
    }
    for (const std::string& n : found) {
      ++names[n];
      // Only top-level parameters are searched, so a nested one of the same name does not satisfy
      // a placeholder.
      const auto p = std::find_if(op.Params.begin(), op.Params.end(),
                                  [&](const Parameter& q) { return q.Name == n; });
      // The test against end() comes first, as the others dereference the iterator. A placeholder
      // must have a parameter that is both required and of type int, and this holds for names such
      // as "module" or "action" as well as for ids.
      if (p == op.Params.end() || p->Type != "int" || !p->Required) {
        badPlaceholders.push_back(name(op) + " :" + n);
      }
    }
    std::string method;
    if (hasMethodSuffix(op.Action, &method)) {
      ++suffixed;
      // The method inside the Action's name has to be the one the row is called with, so
      // "HostApi_PUT_345616" must be a PUT row.
      if (method != op.Method) badSuffix.push_back(name(op));
    }
    if (op.Path.empty() || op.Path[0] != '/') badPaths.push_back(name(op));
    // Texts that no value for a placeholder can remove from a path: a query or fragment mark, a
    // backslash, ".." anywhere, or an empty segment. Such a path is tolerated on a disabled row,
    // and only an enabled one is reported.
    const bool neverValid = op.Path.find_first_of("?#\\") != std::string_view::npos ||
                            op.Path.find("..") != std::string_view::npos ||
                            op.Path.find("//") != std::string_view::npos;
    if (neverValid && op.Enabled) unusablePaths.push_back(name(op));
  }
  f.expect("rows with colon segments", colonRows, 238);
  f.expect("colon segments per row", segmentsPerRow,
           Counts{{"1", 190}, {"2", 37}, {"3", 7}, {"4", 4}});
  f.expect("placeholder names", names,
           Counts{{"id", 227},
                  {"module", 33},
                  {"action", 8},
                  {"host_id", 8},
                  {"sub_action", 4},
                  {"disk_id", 4},
                  {"vpc_network_id", 4},
                  {"line_id", 3},
                  {"hid", 2},
                  {"backup_id", 2},
                  {"product_id", 2},
                  {"snapshot_id", 2},
                  {"orderNo", 1},
                  {"func", 1}});
  f.expect("placeholders without a required int parameter", badPlaceholders, {});
  f.expect("paths not starting with /", badPaths, {});
  f.expect("enabled rows whose path can never be filled", unusablePaths, {});
  f.expect("method-suffixed Actions", suffixed, 94);
  f.expect("suffixes naming another method", badSuffix, {});
}

void countParameters(const dv::Catalog& catalog, Figures& f) {
  // Parameter and response figures are kept apart, except for badNames, which collects from both.
  // The nesting depth is measured for parameters only.
  int withParams = 0, withResponse = 0, mostTopLevel = 0, deepest = 0;
  Counts types, required, responseTypes;
  std::vector<std::string> badNames;
  for (const Operation& op : catalog.Operations) {
    if (!op.Params.empty()) ++withParams;
    if (!op.Response.empty()) ++withResponse;
    // Looks at the size of the top-level list, while the type and required counts below include
    // nested parameters too.
    mostTopLevel = std::max(mostTopLevel, static_cast<int>(op.Params.size()));
    eachParameter(op.Params, 1, [&](const Parameter& p, int depth) {
      deepest = std::max(deepest, depth);
      ++types[std::string(p.Type)];
      ++required[p.Required ? "required" : "optional"];
      // Every name at every depth must fit the name pattern. The row is reported with the
      // parameter, since names like "id" recur in many rows.
      if (!dv::matchesNamePattern(p.Name)) badNames.push_back(name(op) + " " + std::string(p.Name));
    });
    eachParameter(op.Response, 1, [&](const Parameter& p, int) {
      ++responseTypes[std::string(p.Type)];
      if (!dv::matchesNamePattern(p.Name)) badNames.push_back(name(op) + " " + std::string(p.Name));
    });
  }
  f.expect("rows with parameters", withParams, 329);
  f.expect("most top-level parameters", mostTopLevel, 10);
  f.expect("deepest parameter nesting", deepest, 2);
  // Types and flags are counted on the same visits, so both must give the same total: 408 + 169 +
  // 13 + 10 + 3 + 1 + 1 = 605 and 393 + 212 = 605.
  f.expect("parameter types", types,
           Counts{{"int", 408},
                  {"string", 169},
                  {"array", 13},
                  {"array[]", 10},
                  {"json", 3},
                  {"float", 1},
                  {"price", 1}});
  f.expect("required and optional parameters", required,
           Counts{{"required", 393}, {"optional", 212}});
  f.expect("rows with a response", withResponse, 78);
  f.expect("response field types", responseTypes,
           Counts{{"string", 426},
                  {"int", 273},
                  {"array[]", 103},
                  {"price", 55},
                  {"array", 35},
                  {"float", 16},
                  {"base64", 3},
                  {"bool", 1},
                  {"json", 1}});
  f.expect("names outside the name pattern", badNames, {});
}

void checkTellingRows(const dv::Catalog& catalog, Figures& f) {
  for (const auto& [row, want] : tellingRows()) {
    // The first space ends the service name. "mf-cloud Reboot" splits into "mf-cloud" and
    // "Reboot"; the + 1 below leaves the space out.
    const std::size_t space = row.find(' ');
    std::string got;
    try {
      got = dvtest::describedCompactly(
          dv::findOperation(catalog.Operations, row.substr(0, space), row.substr(space + 1)));
    } catch (const dv::Failure&) {
      // Records a failed lookup as a difference, so the remaining rows and the checks after this
      // function still run.
      got = "missing";
    }
    f.expect("row " + row, got, want);
  }
}

// The document's own form: CR LF line ends, two-space indentation, characters rather than \u
// escapes, members in the order of the records, rows sorted by service and then Action.
// `node` written in the document's form: two spaces per level, ": " after a name, CR LF after
// every line, "[]" and "{}" for empty containers, and only the short escapes (the document is
// not the program's own output: "<", ">" and "&" stand as they are).
void writeInForm(const Node& node, std::size_t indent, std::string& out) {
  using T = JsonReader::Token;
  // Handles the text byte by byte. Bytes of a multi-byte UTF-8 character reach the default branch
  // and are copied unchanged, which is how Chinese text stays readable in the document.
  auto quoted = [&out](const std::string& s) {
    out += '"';
    for (const char c : s) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          out += c;
      }
    }
    out += '"';
  };
  const bool object = node.kind == T::BeginObject;
  if (object || node.kind == T::BeginArray) {
    const std::size_t count = object ? node.keys.size() : node.items.size();
    // Empty containers are closed on the same line. Without this branch they would come out as a
    // bracket, a line end and another bracket, and each row with an empty `params` would differ.
    if (count == 0) {
      out += object ? "{}" : "[]";
      return;
    }
    out += object ? "{\r\n" : "[\r\n";
    // Every member gets its own line, two spaces deeper than its container. An object holding "a"
    // with the array [1] is written as "{", then `  "a": [`, then `    1`, then `  ]`, then "}".
    // The value adds no line end itself; this loop adds it, with a comma except after the last
    // member.
    for (std::size_t i = 0; i < count; ++i) {
      out.append(indent + 2, ' ');
      if (object) {
        quoted(node.keys[i]);
        out += ": ";
      }
      writeInForm(object ? node.values[i] : node.items[i], indent + 2, out);
      out += i + 1 < count ? ",\r\n" : "\r\n";
    }
    // The closing bracket returns to the container's own indentation. What follows it is left to
    // the caller, which is why the top level has to append the last line end itself.
    out.append(indent, ' ');
    out += object ? '}' : ']';
  } else if (node.kind == T::String) {
    quoted(node.text);
  } else {
    out += node.kind == T::True    ? "true"
           : node.kind == T::False ? "false"
           : node.kind == T::Null  ? "null"
                                   : node.text;
  }
}

void checkDocumentForm(std::string_view bytes, Figures& f) {
  // The comparison below would also notice an escape, as writeInForm() never writes one, but it
  // would report only a byte position. This check names the cause.
  f.expect("\\u escapes", static_cast<int>(bytes.find("\\u") != std::string_view::npos), 0);
  const Node document = parseOrdered(std::string(bytes));
  // Written again in the form, the document must come out byte for byte.
  std::string form;
  writeInForm(document, 0, form);
  // The document ends with a line end after its closing brace, and writeInForm() stops at the
  // brace.
  form += "\r\n";
  std::string differs = "none";
  if (form != bytes) {
    // The form with both end iterators stops at the end of the shorter text, so it also works when
    // one text is merely the beginning of the other. The distance from the start is the offset of
    // the first differing byte in both texts.
    const auto at = std::mismatch(form.begin(), form.end(), bytes.begin(), bytes.end()).first;
    differs = "from byte " + std::to_string(at - form.begin());
  }
  f.expect("bytes outside the form (two-space indentation, \": \", CR LF)", differs,
           std::string("none"));

  f.expect("document members", document.keys,
           std::vector<std::string>{"version", "site", "generated", "operations"});
  // The exact members of a row, in order. The list includes controller, target and source, which
  // documentRow() leaves out before comparing with the program's output. schema_mode is treated
  // apart below because not every row has it.
  const std::vector<std::string> rowKeys = {"service", "action", "title",         "description",
                                            "method",  "path",   "original_path", "controller",
                                            "target",  "risk",   "public",        "enabled",
                                            "reason",  "params", "response",      "source"};
  const std::vector<std::string> parameterKeys = {"name", "type", "required", "description",
                                                  "children"};
  std::vector<std::string> badRows, badParameters, unsorted;
  std::pair<std::string, std::string> previous;
  const Node* operations = document.member("operations");
  // Without an `operations` member the loop runs over an empty list. Mixing an existing vector
  // with a temporary makes the expression a copy, which lives until the loop ends, so the pointers
  // gathered inside the body stay valid.
  for (const Node& row : operations ? operations->items : std::vector<Node>{}) {
    std::vector<std::string> keys = row.keys;
    const std::string id = (row.member("service") ? row.member("service")->text : "?") + " " +
                           (row.member("action") ? row.member("action")->text : "?");
    // schema_mode may be absent, but where present it must come last. In any other place it stays
    // in the list, and the row is reported.
    if (!keys.empty() && keys.back() == "schema_mode") keys.pop_back();
    if (keys != rowKeys) badRows.push_back(id);
    // A stack of parameters still to be checked, seeded with both lists of the row. Children are
    // pushed as their parent is taken off, so every depth is covered without recursion. The
    // visiting order does not matter, as only the row's id is reported.
    std::vector<const Node*> pending;
    for (const char* list : {"params", "response"}) {
      if (const Node* l = row.member(list)) {
        for (const Node& p : l->items) pending.push_back(&p);
      }
    }
    while (!pending.empty()) {
      const Node* p = pending.back();
      pending.pop_back();
      if (p->keys != parameterKeys) badParameters.push_back(id);
      if (const Node* children = p->member("children")) {
        for (const Node& c : children->items) pending.push_back(&c);
      }
    }
    std::pair<std::string, std::string> key{
        row.member("service") ? row.member("service")->text : "",
        row.member("action") ? row.member("action")->text : ""};
    // Strictly less, so a repeated service and Action pair is reported as well. The service is
    // compared before the Action, and both by bytes: "V10MfCloudDiskUnmount_POST_108a1b" comes
    // before "V10MfCloudDisk_GET_925191" because "U" sorts before "_". The first row is compared
    // with two empty names and passes.
    if (!(previous < key)) unsorted.push_back(id);
    previous = key;
  }
  f.expect("rows whose members are out of order", badRows, {});
  f.expect("parameters whose members are out of order", badParameters, {});
  f.expect("rows out of byte order", unsorted, {});
}

// Runs all the checks on the catalog built into the program and asserts once. The records serve
// the first four; the last takes the raw bytes, because indentation, line ends and escapes can
// only be seen there.
TEST(CatalogContent, ShippedCatalogHasItsFigures) {
  const dv::Catalog catalog = dv::decodeCatalog(dv::embeddedCatalog());
  Figures figures;
  countRows(catalog, figures);
  countPaths(catalog, figures);
  countParameters(catalog, figures);
  checkTellingRows(catalog, figures);
  checkDocumentForm(dv::embeddedCatalog(), figures);
  EXPECT_TRUE(figures.ok()) << "figures that differ:" << figures.report();
}

// ---- What the program shows of the catalog ----

TEST(CatalogContent, VersionCountsTheRowsAndFingerprintsTheDocument) {
  // Runs the real program, so these tests also cover how it prints the catalog. The exit status is
  // asserted first, with the error output as the message, since the output is of no use after a
  // failed run.
  const dvtest::Run run = dvtest::runDv({"version"});
  ASSERT_EQ(run.status, 0) << run.err;
  const dv::Decoded doc = dv::decodeValue(run.out, dv::kLenientRules);
  ASSERT_EQ(doc.Result, dv::Decoded::Status::Ok) << run.out;
  // ASSERT and not EXPECT: the next line dereferences the result of find(), so the test has to
  // stop here if the member is absent.
  ASSERT_NE(doc.Value.find("operations"), nullptr);
  EXPECT_EQ(doc.Value.find("operations")->text(), "595");
  ASSERT_NE(doc.Value.find("catalog_sha256"), nullptr);
  // The expected hash is computed here from the file in the source tree. The program passes only
  // if it reports the hash of exactly those bytes, in lower-case hex.
  EXPECT_EQ(doc.Value.find("catalog_sha256")->text(), dv::hexLower(dv::sha256(documentBytes())));
}

TEST(CatalogContent, CompletionOffersEveryWordOnce) {
  const dvtest::Run run = dvtest::runDv({"completion", "bash"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string head = "complete -W '", tail = "' dv\n";
  // The whole output has to be one line: the fixed head, the words, and the tail. It is asserted
  // before the cut below, which subtracts both lengths from the size.
  ASSERT_TRUE(run.out.starts_with(head) && run.out.ends_with(tail)) << run.out;
  std::istringstream words(run.out.substr(head.size(), run.out.size() - head.size() - tail.size()));
  std::vector<std::string> list;
  // Splits at white space, so line ends or doubled spaces between words would not be noticed.
  for (std::string w; words >> w;) list.push_back(w);
  EXPECT_EQ(list.size(), 589u);
  // A set drops repeats, so equal sizes mean that no word is offered twice. A name shared by
  // several services, such as "Reboot", may thus appear only once.
  EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size());
}

TEST(CatalogContent, ServiceListingShowsEveryRowOfTheService) {
  const dvtest::Run run = dvtest::runDv({"server"});
  ASSERT_EQ(run.status, 0) << run.err;
  const dv::Decoded doc = dv::decodeValue(run.out, dv::kLenientRules);
  ASSERT_EQ(doc.Result, dv::Decoded::Status::Ok) << run.out;
  ASSERT_TRUE(doc.Value.isArray());
  // The 42 Actions that kRows lists for "server". A row added to that service changes this number,
  // the list in kRows and the row total.
  EXPECT_EQ(doc.Value.items().size(), 42u);
}

TEST(CatalogContent, TellingRowsRoundTripThroughDescribe) {
  // Only the names of the telling rows are used here. The expected content comes from the document
  // itself, so this compares the program's output with its source, while checkTellingRows()
  // compares the records with the literals.
  for (const auto& [row, unused] : tellingRows()) {
    const std::size_t space = row.find(' ');
    const std::string service = row.substr(0, space), action = row.substr(space + 1);
    const dvtest::Run run = dvtest::runDv({"api", "describe", service, action});
    ASSERT_EQ(run.status, 0) << row << ": " << run.err;
    const Node want = documentRow(service, action);
    // documentRow() returns a node without keys when it finds nothing. Stopping here keeps a
    // mistyped row name from being reported as a wrong description.
    ASSERT_FALSE(want.keys.empty()) << row << " is not in the document";
    // Both sides are compared as trees, so the layout of the output is free, but the order of its
    // members is not. A difference is only noted, and the loop goes on to the next row.
    EXPECT_TRUE(parseOrdered(run.out) == want) << row << " describes as:\n" << run.out;
  }
}

}  // namespace
