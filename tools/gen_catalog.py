#!/usr/bin/env python3
"""Writes catalog/catalog.json: the operation catalog that the build compiles into dv.

Usage: tools/gen_catalog.py [output path]   (default: catalog/catalog.json beside tools/)

The rows are written out below, one table per service, and the output is deterministic: the same
script always writes the same bytes (two-space indentation, CR LF line ends, UTF-8 with Chinese
written as characters, rows sorted by service and then Action in byte order).

Conventions of the tables:
- The site's customer API rows ("/cli-api/v1/<service>/<Action>") and the console rows
  ("/console/v1/...") carry full parameter lists; the rows taken from the site's own route
  registry (services "native-*") are unstructured: they list what is known, usually only the path
  placeholders, and accept further parameters from a parameter document.
- A path segment ":name" is filled from the parameter of that name; every such parameter is a
  required "int" and is added to the row automatically when the table does not list it.
- "interactive" rows are disabled: they need the web site (a browser, a verification or a value
  that cannot be enumerated safely) and carry the reason why.
"""
import json
import os
import re
import sys

SITE = "https://www.dravon.example"
GENERATED = "2026-12-20"

REASON_BROWSER = "需要浏览器交互或缺少安全的动态参数枚举"
REASON_VERIFY = "需要浏览器完成验证、实名认证或安全敏感交互；CLI 不绕过原有校验"
NATIVE_DESCRIPTION = "当前主站注册的客户接口；参数以实际接口/前端调用为准，JSON 输入不推测必填字段"
CONSOLE_DESCRIPTION = "复用当前兼容控制器；按模块能力决定是否支持"
LIVE_ROUTES = "live route registry"

# What a path placeholder holds, unless the row names it itself.
PLACEHOLDER_DESCRIPTIONS = {
    "id": "主机 ID",
    "module": "模块编号",
    "action": "接口操作编号",
    "sub_action": "子操作编号",
    "host_id": "主机 ID",
    "disk_id": "磁盘 ID",
    "vpc_network_id": "VPC 网络 ID",
    "line_id": "线路 ID",
    "hid": "上游主机编号",
    "backup_id": "备份 ID",
    "product_id": "目标商品 ID",
    "snapshot_id": "快照 ID",
    "orderNo": "订单号",
    "func": "自定义功能编号",
}

NAME = re.compile(r"^[A-Za-z][A-Za-z0-9_-]{0,63}$")
TYPES = {"int", "string", "array", "array[]", "json", "float", "price", "base64", "bool"}


def fields(text):
    """Parses an indented block of "name type[!] description" lines into parameter objects.

    Two more spaces of indentation make a line a child of the line above it; "!" after the type
    marks a required parameter.
    """
    root = []
    stack = [(-1, root)]
    for line in text.splitlines():
        if not line.strip():
            continue
        depth = len(line) - len(line.lstrip(" "))
        name, kind, *rest = line.split(None, 2)
        required = kind.endswith("!")
        kind = kind.rstrip("!")
        if not NAME.match(name) or kind not in TYPES or not rest:
            raise SystemExit("bad field line: %r" % line)
        item = {
            "name": name,
            "type": kind,
            "required": required,
            "description": rest[0].strip(),
            "children": [],
        }
        while stack[-1][0] >= depth:
            stack.pop()
        stack[-1][1].append(item)
        stack.append((depth, item["children"]))
    return root


def indent(block):
    """Makes the lines of a field block the children of the line written before it."""
    return "\n".join("  " + line if line.strip() else line for line in block.splitlines())


def placeholders(path):
    return [segment[1:] for segment in path.split("/") if segment.startswith(":")]


def with_placeholders(path, params):
    """Puts a required "int" parameter in front for every placeholder the list does not name."""
    named = {p["name"] for p in params}
    added = []
    for name in placeholders(path):
        if name not in named:
            added.append({
                "name": name,
                "type": "int",
                "required": True,
                "description": PLACEHOLDER_DESCRIPTIONS[name],
                "children": [],
            })
            named.add(name)
    return added + params


ROWS = []


def row(service, action, method, risk, title, description, path, original_path, controller,
        target, source, params, response, public=False, reason=None, unstructured=False):
    """Adds one row. An "interactive" row is disabled, by default for the browser reason."""
    if risk == "interactive":
        enabled = False
        reason = reason or REASON_BROWSER
    else:
        enabled = True
        reason = ""
    item = {
        "service": service,
        "action": action,
        "title": title,
        "description": description,
        "method": method,
        "path": path,
        "original_path": original_path,
        "controller": controller,
        "target": target,
        "risk": risk,
        "public": public,
        "enabled": enabled,
        "reason": reason,
        "params": with_placeholders(path, fields(params)),
        "response": fields(response),
        "source": source,
    }
    if unstructured:
        item["schema_mode"] = "unstructured"
    names = [p["name"] for p in item["params"]]
    if len(set(names)) != len(names):
        raise SystemExit("%s %s names a parameter twice" % (service, action))
    ROWS.append(item)


# ---- The site's customer API ----

# Controller of each service, and the source file its rows were read from.
CONTROLLERS = {
    "account": "User",
    "affiliate": "Affiliate",
    "billing": "Finance",
    "cart": "Cart",
    "downloads": "Download",
    "help": "Knowledgebase",
    "log": "Log",
    "login": "Login",
    "message": "Message",
    "news": "News",
    "payment": "Pay",
    "public": "Common",
    "server": "Host",
    "ticket": "Ticket",
}


def api(service, action, method, risk, title, original_path, params="", response="",
        description=None, with_id=False, public=False, unstructured=False, verify=False,
        controller=None):
    """A row of the customer API under /cli-api/v1/<service>/[:id/]<Action>."""
    path = "/cli-api/v1/%s/%s%s" % (service, ":id/" if with_id else "", action)
    controller = controller or CONTROLLERS[service]
    row(service, action, method, risk, title, description or title, path, original_path,
        controller, action, controller + "Controller.php", params, response, public=public,
        reason=REASON_VERIFY if verify else None, unstructured=unstructured)


def console(service, action, method, risk, title, path, params="", response="",
            description=CONSOLE_DESCRIPTION, controller="Host"):
    """A row of the console API under /console/v1/, served by the compatible controllers."""
    row(service, action, method, risk, title, description, path, "", controller, action,
        LIVE_ROUTES, params, response)


# Reply fragments shared by several rows.
PAGED = """
total int 总条数
page int 当前页码
limit int 每页条数
"""

PAGING = """
page int 页码
limit int 每页条数
"""

SEARCH = """
page int 页码
limit int 每页条数
orderby string 排序字段
sort string 排序方向 ASC/DESC
keywords string 搜索关键词
"""

HOST_BRIEF = """
id int 主机 ID
productid int 商品 ID
productname string 商品名称
groupname string 商品分组
type string 产品类型 cloud/dcim/ssl/other
domain string 主机名
dedicatedip string 主 IP
domainstatus string 主机状态 Pending/Active/Suspended/Cancelled/Deleted
domainstatus_desc string 主机状态名称
regdate int 开通时间
nextduedate int 到期时间
billingcycle string 付费周期
billingcycle_desc string 付费周期名称
amount price 续费金额
os string 操作系统
os_url string 操作系统图标地址
area string 所在区域
notes string 备注
tags array[] 标签
"""

INVOICE = """
id int 账单 ID
type string 账单类型 renew/upgrade/recharge/combine
type_desc string 账单类型名称
subtotal price 小计
total price 总计
status string 状态 Paid/Unpaid/Cancelled/Refunded
status_desc string 状态名称
create_time int 创建时间
due_time int 到期时间
paid_time int 支付时间
payment string 支付方式
payment_desc string 支付方式名称
notes string 备注
items array[] 账单明细
  type string 明细类型
  description string 明细说明
  amount price 金额
  rel_id int 关联对象 ID
"""

GATEWAY = """
id int 支付接口 ID
name string 支付接口标识
title string 显示名称
url string 图标地址
currency string 结算币种
fee_type string 手续费方式 none/percent/fixed
fee float 手续费费率或金额
"""

# account
api("account", "CompanyRealNameAuth", "POST", "interactive", "企业实名认证", "/v1/certification/company",
    params="""
company_name string! 企业名称
company_organ_code string! 统一社会信用代码
real_name string! 法定代表人姓名
idcard string! 法定代表人身份证号
certifi_type string 认证方式
custom_fields array 认证附加资料，键为字段名
""", description="提交企业实名认证资料（企业名称、统一社会信用代码与法定代表人信息）；提交后需在网站完成法人人脸核验或对公打款核验，结果可通过实名认证状态查询", unstructured=True, verify=True,
    controller="Certification")
api("account", "EmailBind", "POST", "interactive", "绑定邮箱", "/v1/user/email",
    params="""
email string! 邮箱
code string! 邮箱验证码
""", description="使用发往新邮箱的验证码绑定或更换账户邮箱；已绑定邮箱时需先完成原邮箱或手机的身份验证", verify=True)
api("account", "GetUser", "GET", "read", "获取会员基础资料", "/v1/user", response="""
client array 客户资料
  email string 邮箱
  phone_code string 手机区号
  phone string 手机号
  qq string QQ号
  username string 真实姓名
  companyname string 公司名称
  country string 国家
  province string 省份
  city string 城市
  region string 地区
  address string 地址
  defaultgateway string 默认支付方式
  marketing_emails_opt_in string 接受营销信息，1接收，0不接收
  credit string 余额
country array 国家
""")
api("account", "LoginNotice", "PUT", "write", "设置登录提醒", "/v1/user/login_notice", params="""
email_notice int 邮件登录提醒，1开启，0关闭
sms_notice int 短信登录提醒，1开启，0关闭
""", description="开启或关闭登录提醒；开启后在新设备或异地登录时向绑定的邮箱或手机发送通知")
api("account", "Password", "PUT", "interactive", "修改登录密码", "/v1/user/password", params="""
old_password string! 原密码
new_password string! 新密码
repassword string! 确认新密码
""", description="修改账户登录密码；需要原密码，修改成功后其他设备上的登录会话全部失效，需重新登录", verify=True)
api("account", "PersonRealNameAuth", "POST", "interactive", "个人实名认证", "/v1/certification/person",
    params="""
real_name string! 姓名
idcard string! 身份证号
certifi_type string 认证方式
""", description="提交个人实名认证资料（姓名与身份证号）；提交后需在网站或手机上完成人脸核验，结果可通过实名认证状态查询", unstructured=True, verify=True,
    controller="Certification")
api("account", "PhoneBind", "POST", "interactive", "绑定手机", "/v1/user/phone", params="""
phone_code string! 手机区号
phone string! 手机号
code string! 短信验证码
""", description="使用发往新手机号的短信验证码绑定或更换手机号；已绑定手机时需先完成原手机的身份验证", verify=True)
api("account", "RealNameAuth", "GET", "interactive", "实名认证入口", "/v1/certification",
    description="进入实名认证流程；按站点启用的认证方式跳转到第三方核验页面，认证资料随认证方式不同", verify=True, unstructured=True,
    controller="Certification")
api("account", "RealNameAuthStatus", "GET", "read", "实名认证状态", "/v1/certification/status",
    response="""
status int 认证状态，0未认证，1已认证，2审核中，3未通过
type string 认证类型 person/company
certifi_name string 认证主体名称
certifi_type string 认证方式
idcard_masked string 证件号（已脱敏）
auth_time int 认证时间
reason string 未通过原因
company array 企业信息
  name string 企业名称
  organ_code_masked string 统一社会信用代码（已脱敏）
""", description="查询当前账户的实名认证状态、认证类型与认证主体；未通过时返回原因", controller="Certification")
api("account", "SecurityInfo", "GET", "read", "账户安全信息", "/v1/user/security", response="""
email string 绑定邮箱（已脱敏）
phone string 绑定手机（已脱敏）
second_verify int 是否开启二次验证
second_verify_action array[] 需二次验证的操作
  name string 操作标识
  title string 操作名称
login_email_reminder int 邮件登录提醒
login_sms_reminder int 短信登录提醒
last_login_time int 上次登录时间
last_login_ip string 上次登录 IP
api array API 设置
  open int 是否开通 API
  ip_whitelist string 调用 IP 白名单
  create_time int 开通时间
login_whitelist array[] 登录 IP 白名单
wechat string 绑定的微信昵称
oauth array[] 已绑定的第三方登录
  type string 登录方式
  nickname string 第三方昵称
  bind_time int 绑定时间
""", description="获取账户的安全设置：绑定的邮箱、手机与第三方登录，二次验证、登录提醒、API 开通状态与上次登录信息")
api("account", "User", "PUT", "write", "修改会员资料", "/v1/user", params="""
username string 真实姓名
companyname string 公司名称
qq string QQ号
country string 国家
province string 省份
city string 城市
region string 地区
address string 地址
marketing_emails_opt_in int 接受营销信息，1接收，0不接收
language string 界面语言，如 zh-cn
""", description="修改会员资料（姓名、公司、联系方式与地址等）；只修改传入的字段，未传的字段保持不变")

# affiliate
api("affiliate", "Affiliate", "GET", "read", "推介计划概览", "/v1/affiliate", response="""
is_open int 是否已开通推介计划
url string 推介链接
qrcode base64 推介二维码图片
visitors int 访问人数
registers int 注册人数
balance price 可提现佣金
withdrawn price 已提现佣金
unsettled price 待结算佣金
commission_rate float 佣金比例
withdraw_min price 最低提现金额
links array[] 推广素材
  title string 标题
  url string 链接
  image string 图片地址
""", description="获取推介计划概览：推介链接与二维码、访问与注册人数、可提现与待结算佣金及提现门槛")
api("affiliate", "AffiliateActive", "POST", "write", "开通推介计划", "/v1/affiliate/active",
    description="为当前账户开通推介计划；开通后生成专属推介链接，推介用户的订单按比例产生佣金")
api("affiliate", "AffiliateRecord", "GET", "read", "推介订单记录", "/v1/affiliate/record",
    params=PAGING, response=PAGED + """
list array[] 推介订单
  id int 记录 ID
  username string 被推介用户
  product string 购买商品
  product_type string 商品类型
  billingcycle string 付费周期
  amount price 订单金额
  commission price 佣金
  status int 状态，0待结算，1已结算
  status_desc string 状态名称
  create_time int 下单时间
""", description="分页获取推介用户产生的订单、佣金与结算状态")
api("affiliate", "User", "GET", "read", "推介用户列表", "/v1/affiliate/user",
    params=PAGING + "keywords string 按用户名搜索\n", response=PAGED + """
list array[] 推介用户
  id int 用户 ID
  username string 用户名（已脱敏）
  email string 邮箱（已脱敏）
  phone string 手机号（已脱敏）
  status string 账户状态
  register_time int 注册时间
  orders int 订单数
  commission price 累计佣金
""", description="分页获取通过推介链接注册的用户及其订单数与累计佣金；用户信息已脱敏")
api("affiliate", "Withdraw", "POST", "financial", "申请佣金提现", "/v1/affiliate/withdraw", params="""
amount price! 提现金额
withdraw_type string 提现方式 credit/alipay，默认 credit
account string 收款账号；提现到余额时不填
""", response="""
id int 提现申请 ID
status int 申请状态，0待审核
""", description="申请提现推介佣金；提现到账户余额即时到账，提现到其他收款方式需人工审核，金额不得低于最低提现金额")
api("affiliate", "WithdrawRecord", "GET", "read", "佣金提现记录", "/v1/affiliate/withdraw",
    params=PAGING, response=PAGED + """
list array[] 提现记录
  id int 记录 ID
  amount price 提现金额
  withdraw_type string 提现方式
  account string 收款账号（已脱敏）
  status int 状态，0待审核，1已通过，2已驳回
  status_desc string 状态名称
  reason string 驳回原因
  create_time int 申请时间
  audit_time int 审核时间
""", description="分页获取佣金提现申请、收款方式与审核结果")

# billing
api("billing", "AccountsRecord", "GET", "read", "交易记录", "/v1/accounts", params=SEARCH,
    response=PAGED + """
list array[] 交易记录
  id int 交易 ID
  pay_time string 交易时间，格式 Y-m-d H:i:s
  description string 交易说明
  amount_in price 收入
  fees price 手续费
  amount_out price 支出
  gateway string 支付方式
  trans_id string 第三方流水号
  invoice_id int 关联账单 ID
  type string 交易类型 income/expense/refund
  currency string 币种
  notes string 备注
types array[] 交易类型
  name string 类型标识
  title string 类型名称
""", description="分页获取账户的收入、支出与退款流水，包括支付方式、第三方流水号与关联账单")
api("billing", "CombineInvoices", "POST", "financial", "合并账单", "/v1/invoices/combine", params="""
ids array[]! 待合并的未付款账单 ID
""", response="""
invoice_id int 合并后生成的账单 ID
total price 合并后应付金额
""", description="把多张未付款账单合并为一张新账单，便于一次支付；原账单随之取消")
api("billing", "Funds", "GET", "read", "余额与充值信息", "/v1/funds", response="""
credit price 当前余额
credit_limit price 信用额度
recharge_min float 单次充值下限
recharge_max float 单次充值上限
recharge_amounts array[] 推荐充值金额
gateways array[] 可用充值方式
""" + indent(GATEWAY) + """
""", description="获取账户余额、信用额度、单次充值上下限与可用的充值方式")
api("billing", "FundsInfo", "GET", "read", "充值记录", "/v1/funds/record", params=PAGING,
    response=PAGED + """
list array[] 充值记录
  id int 充值账单 ID
  amount price 充值金额
  gateway string 支付方式
  gateway_desc string 支付方式名称
  trans_id string 第三方流水号
  status string 状态 Paid/Unpaid
  create_time int 创建时间
  paid_time int 到账时间
""", description="分页获取充值账单、支付方式与到账情况")
api("billing", "Invoices", "GET", "read", "账单列表", "/v1/invoices", params="""
page int 页码
limit int 每页条数
status string 账单状态 Paid/Unpaid/Cancelled/Refunded
orderby string 排序字段
sort string 排序方向 ASC/DESC
""", response=PAGED + """
list array[] 账单
""" + indent(INVOICE) + """
unpaid_total price 未付款总额
""", description="分页获取账单及其明细，可按状态筛选并排序；同时返回未付款总额")

# cart
api("cart", "AddProducts", "POST", "write", "加入购物车", "/v1/cart", params="""
pid int! 商品 ID
billingcycle string 付费周期，默认为最低价格的周期
qty int 购买数量
configoption array 配置项，键为配置项 ID
customfield array 自定义字段，键为字段 ID
host string 主机名
os int 操作系统 ID
password string 主机初始密码
""", response="""
position int 商品在购物车中的位置
count int 购物车商品总数
""", description="把商品及其配置加入购物车；配置项与自定义字段随商品不同，可先通过商品配置项接口查看", unstructured=True)
api("cart", "CartAddPromo", "POST", "write", "购物车使用优惠码", "/v1/cart/promo", params="""
promo_code string! 优惠码
""", response="""
promo_code string 已使用的优惠码
discount price 优惠金额
""", description="对购物车中的商品使用优惠码；优惠码不适用于购物车商品时不生效")
api("cart", "CartCheckout", "POST", "financial", "购物车结算", "/v1/cart/checkout", params="""
payment string 支付方式，默认为账户的默认支付方式
use_credit int 是否先用余额抵扣，1是，0否
notes string 订单备注
""", response="""
order_id int 订单 ID
invoice_id int 账单 ID
total price 应付金额
status string 账单状态；余额足额抵扣时为 Paid
""", description="把购物车中的商品生成订单与账单；选择使用余额且余额足额时直接扣款并开通产品")
api("cart", "CartClear", "DELETE", "write", "清空购物车", "/v1/cart", description="清空购物车中的全部商品与已使用的优惠码")
api("cart", "CartPage", "GET", "read", "购物车", "/v1/cart", response="""
products array[] 购物车商品
  position int 位置
  pid int 商品 ID
  name string 商品名称
  product_type string 商品类型
  host string 主机名
  os string 操作系统
  billingcycle string 付费周期
  qty int 数量
  configoptions array[] 已选配置
    name string 配置项
    value string 配置值
  customfields array[] 已填自定义字段
    name string 字段名称
    value string 字段值
  price price 单价
  total price 小计
promo array 已用优惠码
  code string 优惠码
  discount price 优惠金额
subtotal price 合计
total price 应付总额
gateways array[] 可用支付方式
""" + indent(GATEWAY) + """
""", description="获取购物车中的商品、所选配置、优惠码、应付金额与可用的支付方式")
api("cart", "CartRemove", "DELETE", "write", "移除购物车商品", "/v1/cart/product", params="""
positions array[]! 要移除的商品位置，从 0 开始
""", description="按位置移除购物车中的一件或多件商品")
api("cart", "CartRemovePromo", "DELETE", "write", "移除优惠码", "/v1/cart/promo",
    description="移除购物车已使用的优惠码，金额恢复为原价")
api("cart", "Products", "GET", "read", "商品列表", "/v1/products", params="""
gid int 商品分组 ID
page int 页码
limit int 每页条数
""", response="""
groups array[] 商品分组
  id int 分组 ID
  name string 分组名称
  order int 排序
products array[] 商品
  id int 商品 ID
  gid int 所属分组 ID
  name string 商品名称
  description string 商品描述
  tag string 标签
  pay_type string 付费方式 free/onetime/recurring
  features array[] 卖点
  price price 最低价格
  billingcycle string 最低价格对应周期
  billingcycle_desc string 周期名称
  stock int 库存，-1 表示不限
""", description="获取可购买的商品分组与商品，可按分组筛选；无需登录", public=True)
api("cart", "ProductsConfig", "GET", "read", "商品配置项", "/v1/products/:id/config", params="""
id int! 商品 ID
billingcycle string 付费周期
""", response="""
product array 商品
  id int 商品 ID
  name string 商品名称
  pay_type string 付费方式
  is_ontrial bool 是否支持试用
cycles array[] 可选付费周期
  billingcycle string 周期标识
  title string 周期名称
  price price 价格
configoptions array[] 配置项
  id int 配置项 ID
  name string 配置项名称
  type int 配置项类型
  unit string 单位
  min float 数量型配置的下限
  max float 数量型配置的上限
  sub array[] 可选值
    id int 可选值 ID
    name string 可选值名称
    price price 加价
customfields array[] 自定义字段
  id int 字段 ID
  name string 字段名称
  type string 字段类型
  required int 是否必填
os array[] 可选操作系统
  id int 操作系统 ID
  name string 名称
  group string 分组
data_center array[] 可选数据中心
  id int 数据中心 ID
  country string 国家
  city string 城市
  area string 区域
""", description="获取商品的付费周期、配置项、可选操作系统、数据中心与自定义字段；无需登录", with_id=True, public=True)
api("cart", "ProductsTotal", "POST", "read", "商品价格试算", "/v1/products/total", params="""
pid int! 商品 ID
billingcycle string 付费周期，默认为最低价格的周期
qty int 购买数量
configoption array 配置项，键为配置项 ID
""", response="""
price price 单价
discount price 折扣金额
total price 应付金额
billingcycle string 付费周期
promo array 优惠码
  code string 优惠码
  desc string 优惠说明
details array[] 价格明细
  name string 项目
  price price 金额
""", description="按所选周期、数量与配置计算商品价格与明细，不生成订单；无需登录", public=True, unstructured=True)

# downloads
api("downloads", "Downloads", "GET", "read", "资源下载", "/v1/downloads", params=PAGING + """
cid int 分类 ID
""", response=PAGED + """
cates array[] 分类
  id int 分类 ID
  name string 分类名称
  description string 分类说明
list array[] 文件
  id int 文件 ID
  title string 标题
  description string 说明
  filetype string 文件类型
  version string 版本
  filesize int 文件大小（字节）
  downloads int 下载次数
  create_time string 上传时间，格式 Y-m-d
  products array[] 适用商品
""", description="获取当前账户可下载的资源，包括仅对已购产品开放的专属资料")
api("downloads", "GetDownloads", "GET", "read", "公共资源下载", "/v1/download", params="""
page int 页码
limit int 每页条数
keywords string 搜索关键词
""", response=PAGED + """
list array[] 文件
  id int 文件 ID
  title string 标题
  description string 说明
  filetype string 文件类型
  version string 版本
  filesize int 文件大小（字节）
  create_time string 上传时间，格式 Y-m-d
""", description="获取对所有访客公开的下载资源，可按关键词搜索；无需登录", public=True)

# help
api("help", "Knowledgebase", "GET", "read", "帮助中心", "v1/knowledgebase", params="""
cid int 分类 ID
page int 页码
limit int 每页条数
keywords string 搜索关键词
""", response=PAGED + """
cates array[] 分类
  id int 分类 ID
  title string 分类名称
  alias string 分类别名
  count int 文章数
list array[] 文章
  id int 文章 ID
  title string 标题
  summary string 摘要
  tags array[] 标签
  cid int 分类 ID
  views int 阅读数
  create_time int 发布时间
""", description="分页获取帮助中心文章，可按分类筛选或按关键词搜索；无需登录", public=True)
api("help", "KnowledgebaseContent", "GET", "read", "帮助中心文章", "v1/knowledgebase/:id", params="""
id int! 文章 ID
""", response="""
id int 文章 ID
title string 标题
content string 正文（HTML）
tags array[] 标签
cid int 分类 ID
cate_title string 分类名称
views int 阅读数
create_time int 发布时间
update_time int 更新时间
prev array 上一篇
  id int 文章 ID
  title string 标题
next array 下一篇
  id int 文章 ID
  title string 标题
""", description="获取帮助中心的一篇文章正文及上一篇、下一篇；无需登录", with_id=True, public=True)

# log
api("log", "ApiLog", "GET", "read", "API 调用日志", "/v1/log/api", params=SEARCH, response=PAGED + """
list array[] 日志
  id int 日志 ID
  create_time string 调用时间，格式 Y-m-d H:i:s
  description string 调用说明
  method string 请求方法
  path string 接口路径
  ip string 来源 IP
  port int 来源端口
  user_agent string 客户端
  result string 调用结果
""", description="分页获取账户的 API 调用记录，包括接口路径、来源 IP 与调用结果")
api("log", "LoginLog", "GET", "read", "登录日志", "/v1/log/login", params=PAGING, response=PAGED + """
list array[] 日志
  id int 日志 ID
  login_time string 登录时间，格式 Y-m-d H:i:s
  ip string 登录 IP
  address string 归属地
  user_agent string 客户端
  device string 设备类型
  type string 登录方式
  result string 登录结果
""", description="分页获取账户登录记录，包括登录方式、IP、归属地与客户端")
api("log", "SystemLog", "GET", "read", "操作日志", "/v1/log/system", params=PAGING + """
keywords string 搜索关键词
""", response=PAGED + """
list array[] 日志
  id int 日志 ID
  create_time string 操作时间，格式 Y-m-d H:i:s
  description string 操作内容
  ip string 操作 IP
  username string 操作人
  type string 日志类型
  rel_type string 关联对象类型
  rel_id int 关联对象 ID
types array[] 可筛选的日志类型
""", description="分页获取账户内的操作记录，可按关键词搜索")

# login
api("login", "Login", "POST", "interactive", "账号密码登录", "/v1/login", params="""
account string! 手机号或邮箱
password string! 登录密码
captcha string 图形验证码
""", response="""
jwt string 登录凭证
user array 用户
  id int 用户 ID
  username string 用户名
""", description="使用手机号或邮箱与登录密码登录；站点要求图形验证码或二次验证时须在网站完成", verify=True)
api("login", "LoginAPI", "POST", "interactive", "API登录", "/v1/login_api", params="""
account string! 手机号或邮箱
password string! API密钥
""", response="""
jwt string 登录成功，返回登录凭证
""", description="获取支持的登录方式中有API登录方式才可用该接口。", verify=True, controller="Native")
api("login", "LoginPage", "GET", "interactive", "登录页配置", "/v1/login",
    description="获取登录页可用的登录方式、验证码要求与第三方登录配置")
api("login", "Pwreset", "POST", "interactive", "找回密码", "/v1/pwreset", params="""
account string! 手机号或邮箱
code string! 验证码
password string! 新密码
repassword string! 确认新密码
""", description="通过发往手机或邮箱的验证码重置登录密码", verify=True)
api("login", "PwresetPage", "GET", "interactive", "找回密码页配置", "/v1/pwreset",
    description="获取找回密码页可用的验证方式与验证码要求")
api("login", "Register", "POST", "interactive", "注册账号", "/v1/register", params="""
type string 注册方式 phone/email，默认按账号格式判断
account string! 手机号或邮箱
code string! 验证码
password string! 登录密码
repassword string! 确认密码
customfield array 注册附加字段，键为字段 ID
""", description="通过手机或邮箱与验证码注册新账号；站点可要求同意协议并填写额外的注册字段", verify=True,
    unstructured=True)
api("login", "RegisterPage", "GET", "interactive", "注册页配置", "/v1/register",
    description="获取注册页可用的注册方式、验证码要求与用户协议")

# message
api("message", "DeleteMessage", "DELETE", "write", "删除站内信", "/v1/message", params="""
ids array[]! 站内信 ID
""", description="删除一条或多条站内信；删除后不可恢复")
api("message", "Message", "GET", "read", "站内信列表", "/v1/message", params=PAGING + """
type int 消息类型
""", response=PAGED + """
unread int 未读数
list array[] 站内信
  id int 站内信 ID
  type int 消息类型
  type_desc string 消息类型名称
  title string 标题
  content string 内容
  rel_url string 相关页面地址
  sender string 发送方
  is_read int 是否已读
  create_time string 发送时间，格式 Y-m-d H:i:s
types array[] 消息类型
  id int 类型 ID
  name string 类型名称
""", description="分页获取站内信，可按类型筛选；同时返回未读数")
api("message", "ReadMessage", "PUT", "write", "标记站内信已读", "/v1/message/read", params="""
ids array[]! 站内信 ID
""", description="把一条或多条站内信标记为已读")


def cloud(service, kind, name):
    """The thirteen console rows of one server line (mf_cloud or mf_dcim)."""
    base = "/console/v1/%s/:id" % name
    host = "id int! 主机 ID\n"
    detail = """
id int 主机 ID
name string 主机名
status string 电源状态 on/off/suspend/operating
status_desc string 电源状态名称
ip string 主 IP
ip_num int IP 数量
image_name string 操作系统
username string 登录用户
port int 远程端口
notes string 备注
create_time int 开通时间
data_center array 数据中心
  country string 国家
  country_code string 国家代码
  city string 城市
  area string 区域
package array 套餐
  id int 套餐 ID
  name string 套餐名称
  cpu string CPU，如 2核
  memory string 内存，如 4G
  system_disk string 系统盘，如 40G
  bandwidth string 带宽，如 5M
image array 操作系统
  id int 镜像 ID
  name string 镜像名称
  group_name string 镜像分组
  icon string 图标地址
ip_list array[] IP 地址
  ip string 地址
  type string 类型 ipv4/ipv6
  subnet_mask string 子网掩码
  gateway string 网关
disk array[] 数据盘
  id int 磁盘 ID
  name string 磁盘名称
  size int 容量（GB）
  type string 磁盘类型
  status string 挂载状态
security_group array 安全组
  id int 安全组 ID
  name string 安全组名称
vpc_network array VPC 网络
  id int VPC 网络 ID
  name string VPC 网络名称
  ips string 网段
ssh_key array SSH 密钥
  id int 密钥 ID
  name string 密钥名称
dns array[] DNS 服务器
ipv6_list array[] IPv6 地址
tags array[] 标签
usage array 资源使用率
  cpu float CPU 使用率（%）
  memory float 内存使用率（%）
config array[] 配置
  name string 配置项
  value string 配置值
backup_num int 备份数量
snapshot_num int 快照数量
due_time int 到期时间
renew_amount price 续费金额
billing_cycle string 付费周期
billing_cycle_desc string 付费周期名称
"""
    console(service, "Detail", "GET", "read", "%s detail" % kind, base, params=host,
            response=detail)
    console(service, "HardOff", "POST", "destructive", "%s hard_off" % kind, base + "/hard_off",
            params=host)
    console(service, "HardReboot", "POST", "destructive", "%s hard_reboot" % kind,
            base + "/hard_reboot", params=host)
    console(service, "Off", "POST", "destructive", "%s off" % kind, base + "/off", params=host)
    console(service, "On", "POST", "write", "%s on" % kind, base + "/on", params=host)
    console(service, "Part", "GET", "read", "%s part" % kind, base + "/part", params=host,
            response="""
id int 主机 ID
name string 主机名
status string 电源状态
ip string 主 IP
product_name string 商品名称
package_name string 套餐名称
image_name string 操作系统
area string 所在区域
due_time int 到期时间
""")
    console(service, "Reboot", "POST", "destructive", "%s reboot" % kind, base + "/reboot",
            params=host)
    console(service, "Reinstall", "PUT", "destructive", "%s reinstall" % kind, base + "/reinstall",
            params=host + """
image_id int! 镜像 ID
password string 新系统的 root/Administrator 密码；不填时随机生成
port int 远程端口
""")
    console(service, "Renew", "POST", "financial", "%s renew" % kind, base + "/renew",
            params=host + "billing_cycle string 续费周期，默认沿用当前周期\n", response="""
id int 续费账单 ID
amount price 续费金额
due_time int 续费后的到期时间
""")
    console(service, "Rescue", "POST", "destructive", "%s rescue" % kind, base + "/rescue",
            params=host + """
type int! 救援系统类型，1 Linux，2 Windows
password string 救援系统临时密码；不填时随机生成
""")
    console(service, "ResetPassword", "PUT", "destructive", "%s reset_password" % kind,
            base + "/reset_password", params=host + "password string! 新密码\n")
    console(service, "Status", "GET", "read", "%s status" % kind, base + "/status", params=host,
            response="""
status string 电源状态 on/off/suspend/operating
desc string 状态说明
""")
    console(service, "Vnc", "POST", "interactive", "%s vnc" % kind, base + "/vnc", params=host)


cloud("mf-cloud", "新服务器", "mf_cloud")
cloud("mf-dcim", "新物理机", "mf_dcim")

# news
api("news", "News", "GET", "read", "获取新闻中心", "v1/news", params="""
page int 分页/搜索
limit int 分页/搜索
orderby string 分页/搜索
sort string 分页/搜索
keywords string 分页/搜索
""", response="""
total int 总数
cate array[] 分类
  id int 分类 ID
  title string 分类名称
  alias string 分类别名
  count int 新闻数
news array[] 新闻
  id int 新闻 ID
  title string 标题
  keywords string 关键词
  description string 摘要
  head_img string 封面图地址
  read int 阅读数
  create_time int 创建时间
  update_time int 更新时间
  push_time int 发布时间
  label string 标签
""", public=True, controller="Native")
api("news", "NewsContent", "GET", "read", "获取新闻详情", "v1/news/:id", params="""
id int! 新闻 ID
""", response="""
id int 新闻 ID
title string 标题
content string 正文（HTML）
keywords string 关键词
description string 摘要
head_img string 封面图地址
read int 阅读数
push_time int 发布时间
label string 标签
cate array 分类
  id int 分类 ID
  title string 分类名称
attachments array[] 附件
  name string 文件名
  url string 下载地址
""", description="获取一篇新闻的正文、分类与附件；无需登录", with_id=True, public=True, controller="Native")

# payment
api("payment", "Credit", "POST", "financial", "余额支付账单", "/v1/invoices/:id/credit", params="""
id int! 账单 ID
""", response="""
invoice_id int 账单 ID
status string 账单状态
credit price 支付后余额
""", description="使用账户余额支付一张未付款账单；余额不足时支付失败", with_id=True)
api("payment", "Fund", "POST", "financial", "余额充值", "/v1/funds/recharge", params="""
amount float! 充值金额
payment string 支付方式，默认为账户的默认支付方式
""", response="""
invoice_id int 充值账单 ID
amount price 充值金额
""", description="生成一张充值账单，随后通过发起账单支付完成付款；金额须在单次充值上下限之间")
api("payment", "FundDelete", "DELETE", "write", "取消充值账单", "/v1/funds/:id", params="""
id int! 充值账单 ID
""", description="取消一张未付款的充值账单；已支付的充值账单不能取消", with_id=True)
api("payment", "Pay", "POST", "financial", "发起账单支付", "/v1/invoices/:id/pay", params="""
id int! 账单 ID
payment string 支付方式，默认为账户的默认支付方式
""", response="""
invoice_id int 账单 ID
gateway string 支付方式
url string 支付页面地址
qrcode base64 扫码支付二维码图片
expire_time int 支付链接失效时间
""", description="为账单发起第三方支付，返回支付页面地址或扫码支付二维码；链接到期后需重新发起", with_id=True)
api("payment", "Status", "GET", "read", "账单支付状态", "/v1/invoices/:id/status", params="""
id int! 账单 ID
""", response="""
invoice_id int 账单 ID
status string 状态 Paid/Unpaid
gateway string 支付方式
trans_id string 第三方流水号
paid_time int 支付时间
""", description="查询账单是否已支付及支付方式与第三方流水号", with_id=True)

# public
api("public", "Captcha", "GET", "interactive", "图形验证码", "/v1/captcha", params="""
name string 验证码场景
""", response="""
captcha base64 验证码图片
""", description="获取图形验证码图片；需要人工识别后在网站上提交", controller="Common")
api("public", "Code", "POST", "interactive", "发送验证码", "/v1/code", params="""
type string! 发送方式 phone/email
account string! 手机号或邮箱
action string! 验证场景 login/register/pwreset/bind
captcha string 图形验证码
""", description="向手机或邮箱发送登录、注册、找回密码或绑定用的验证码；发送频率受站点限制", verify=True)
api("public", "Gateway", "GET", "read", "支付方式列表", "/v1/gateway", response="""
list array[] 支付方式
""" + indent(GATEWAY) + """
default string 默认支付方式
currencies array[] 支持的币种
""", description="获取站点启用的支付方式、手续费规则与支持的币种；无需登录", public=True)
api("public", "SecondVerify", "POST", "interactive", "二次验证", "/v1/second_verify", params="""
action string! 需验证的操作
code string! 验证码
""", description="敏感操作前的二次身份验证；验证通过后在短时间内可执行该操作", verify=True)

# security-group
SG = "/console/v1/security_group"
SG_ID = "id int! 安全组 ID\n"
RULE_ID = "id int! 规则 ID\n"
RULE = """
direction string 方向 in/out，默认 in
protocol string! 协议 all/tcp/udp/icmp
port string! 端口或端口范围，如 22 或 1000-2000
ip string! 授权 IP 或网段
description string 备注
"""
RULE_CHANGES = """
direction string 方向 in/out
protocol string 协议 all/tcp/udp/icmp
port string 端口或端口范围
ip string 授权 IP 或网段
description string 备注
"""
RULE_OUT = """
id int 规则 ID
direction string 方向
protocol string 协议
port string 端口
ip string 授权对象
description string 备注
create_time int 创建时间
"""
GROUP_OUT = """
id int 安全组 ID
name string 名称
description string 描述
tags array[] 标签
host_num int 关联实例数
rule_num int 规则数
create_time int 创建时间
"""
console("security-group", "BindHost", "POST", "write", "安全组关联实例", SG + "/:id/host/:host_id",
        params=SG_ID + "host_id int! 实例 ID\n", description="把一台实例加入安全组，安全组的规则立即对该实例生效",
        controller="SecurityGroup")
console("security-group", "BindHosts", "POST", "write", "安全组批量关联实例", SG + "/:id/host",
        params=SG_ID + "host_ids array[]! 实例 ID 列表\n", description="把多台实例加入安全组，安全组的规则立即对这些实例生效",
        controller="SecurityGroup")
console("security-group", "Create", "POST", "write", "创建安全组", SG, params="""
name string! 名称
description string 描述
""", response="""
id int 新安全组 ID
""", description="创建一个不含规则的安全组；创建后再添加规则并关联实例", controller="SecurityGroup")
console("security-group", "CreateRule", "POST", "write", "添加安全组规则", SG + "/:id/rule",
        params=SG_ID + RULE, response="""
id int 新规则 ID
""", description="向安全组添加一条入方向或出方向的规则，立即对关联的实例生效", controller="SecurityGroup")
console("security-group", "CreateRulesBatch", "POST", "write", "批量添加安全组规则",
        SG + "/:id/rule/batch", params=SG_ID + "rules array! 规则列表\n" + indent(RULE),
        response="""
ids array[] 新规则 ID 列表
""", description="一次向安全组添加多条规则；任一条无效时全部不添加", controller="SecurityGroup")
console("security-group", "Delete", "DELETE", "destructive", "删除安全组", SG + "/:id", params=SG_ID,
        description="删除安全组；关联的实例将失去其中的全部规则，删除后不可恢复", controller="SecurityGroup")
console("security-group", "DeleteRule", "DELETE", "destructive", "删除安全组规则",
        SG + "/rule/:id", params=RULE_ID, description="删除一条安全组规则，立即对关联的实例生效",
        controller="SecurityGroup")
console("security-group", "Get", "GET", "read", "安全组详情", SG + "/:id", params=SG_ID,
        response=GROUP_OUT, description="获取一个安全组的名称、描述、规则数与关联实例数", controller="SecurityGroup")
console("security-group", "GetRule", "GET", "read", "安全组规则详情", SG + "/rule/:id",
        params=RULE_ID, response=RULE_OUT, description="获取一条安全组规则的方向、协议、端口与授权对象",
        controller="SecurityGroup")
console("security-group", "Hosts", "GET", "read", "安全组关联的实例", SG + "/:id/host",
        params=SG_ID + PAGING, response=PAGED + """
list array[] 实例
  id int 实例 ID
  name string 实例名称
  ip string 主 IP
  status string 状态
  os string 操作系统
  area string 所在区域
  product_name string 商品名称
""", description="分页获取加入安全组的实例及其状态与所在区域", controller="SecurityGroup")
console("security-group", "List", "GET", "read", "安全组列表", SG, params=SEARCH,
        response=PAGED + "list array[] 安全组\n" + indent(GROUP_OUT),
        description="分页获取账户的安全组，可按名称搜索", controller="SecurityGroup")
console("security-group", "Rules", "GET", "read", "安全组规则列表", SG + "/:id/rule",
        params=SG_ID + PAGING + "direction string 方向 in/out\n",
        response=PAGED + "list array[] 规则\n" + indent(RULE_OUT),
        description="分页获取安全组的规则，可按方向筛选", controller="SecurityGroup")
console("security-group", "UnbindHost", "DELETE", "write", "安全组移除实例",
        SG + "/:id/host/:host_id", params=SG_ID + "host_id int! 实例 ID\n",
        description="把实例移出安全组，安全组的规则立即对该实例失效", controller="SecurityGroup")
console("security-group", "Update", "PUT", "write", "修改安全组", SG + "/:id", params=SG_ID + """
name string 名称
description string 描述
""", description="修改安全组的名称与描述；未传的字段保持不变", controller="SecurityGroup")
console("security-group", "UpdateRule", "PUT", "write", "修改安全组规则", SG + "/rule/:id",
        params=RULE_ID + RULE_CHANGES, description="修改一条安全组规则；未传的字段保持不变",
        controller="SecurityGroup")

# server: the customer's hosts under /cli-api/v1/server/[:id/]<Action>
HOST_ID = "id int! 主机 ID\n"


def host(action, method, risk, title, original_path, description, params="", response="",
         unstructured=False):
    api("server", action, method, risk, title, original_path, params=HOST_ID + params,
        response=response, description=description, with_id=True, unstructured=unstructured)


host("Bmc", "GET", "interactive", "BMC 管理", "/v1/hosts/:id/bmc", "打开物理服务器的 BMC 管理界面；需在浏览器中操作")
host("Charts", "GET", "read", "监控图表", "/v1/hosts/:id/chart", "获取主机的 CPU、内存、磁盘或网络监控数据；不传时间范围时返回最近 24 小时",
     params="""
type string! 图表类型 cpu/memory/disk/net
start_time int 开始时间（Unix 秒）
end_time int 结束时间（Unix 秒）
""", response="""
type string 图表类型
unit string 数值单位
label array[] 曲线名称
list array[] 数据点
  time int 时间
  value float 数值
  value2 float 第二条曲线的数值
""", unstructured=True)
host("Custom", "POST", "write", "执行自定义按钮", "/v1/hosts/:id/custom", "执行商品模块提供的自定义按钮；可用按钮见主机详情，参数随按钮不同",
     params="func string! 自定义按钮标识\nparams json 按钮参数，JSON 文本\n", unstructured=True)
host("DeleteCancel", "DELETE", "write", "撤销停用申请", "/v1/hosts/:id/cancel", "撤销尚未执行的停用申请，主机恢复正常续费")
host("GetCancelPage", "GET", "read", "停用申请信息", "/v1/hosts/:id/cancel",
     "获取可选的停用方式、停用原因选项、停用须知与已提交的停用申请", response="""
types array[] 停用方式
  name string 方式标识 Immediate/Endofbilling
  title string 方式名称
reasons array[] 停用原因选项
notice string 停用须知
cancel array 已提交的申请
  type string 停用方式
  reason string 停用原因
  create_time int 申请时间
""")
host("GetHostDetail", "GET", "read", "主机详情", "/v1/hosts/:id", "获取主机的基础信息、配置项、自定义字段、可用操作按钮、模块页面与物理服务器附加信息",
     response="""
host_data array 主机
""" + indent(HOST_BRIEF) + """
product array 商品
  id int 商品 ID
  name string 商品名称
  type string 商品类型
  module string 模块标识
server array 服务器
  hostname string 服务器名称
  cpu string CPU
  memory string 内存
  disk string 磁盘
notice array[] 主机公告
  title string 标题
  content string 内容
  firstpaymentamount price 首付金额
  username string 登录用户名
  port int 远程端口
  suspendreason string 暂停原因
  assignedips array[] 附加 IP
  bwusage float 已用流量（GB）
  bwlimit int 流量上限（GB），0 表示不限
  module_info json 模块返回的附加信息
config_options array[] 配置项
  name string 配置项
  sub_name string 配置值
  qty int 数量
custom_fields array[] 自定义字段
  name string 字段名称
  value string 字段值
module_button array[] 可用操作按钮
  func string 按钮标识
  name string 按钮名称
  type string 按钮类型
module_client_area array[] 模块页面
  key string 页面标识
  name string 页面名称
dcim array 物理服务器附加信息
  auth int 是否可查看密码
  flow_packet array[] 可购流量包
    id int 流量包 ID
    name string 名称
    capacity int 容量（GB）
    price price 价格
""")
host("GetHostDownloads", "GET", "read", "主机资料下载", "/v1/hosts/:id/downloads", "获取与该主机商品相关的下载资料，如镜像、驱动与使用手册",
     response="""
list array[] 文件
  id int 文件 ID
  title string 标题
  description string 说明
  filetype string 文件类型
  version string 版本
  url string 下载地址
  filesize int 文件大小（字节）
""")
host("GetHostLogs", "GET", "read", "主机操作日志", "/v1/hosts/:id/log", "分页获取针对该主机的操作记录，包括操作人与来源 IP",
     params=PAGING, response=PAGED + """
list array[] 日志
  id int 日志 ID
  create_time string 时间，格式 Y-m-d H:i:s
  description string 内容
  ip string 操作 IP
  username string 操作人
  type string 日志类型
""")
api("server", "GetHosts", "GET", "read", "获取产品列表", "/v1/hosts", params=SEARCH + """
domainstatus array[] 按主机状态筛选，如 Active、Suspended
groupid int 按商品分组筛选
""", response=PAGED + "list array[] 主机\n" + indent(HOST_BRIEF) + """
domainstatus array[] 可筛选的主机状态
  name string 状态标识
  title string 状态名称
  count int 主机数
""", description="分页获取账户内的产品，可按主机状态与商品分组筛选、按关键词搜索")
api("server", "GetHostsCates", "GET", "read", "产品分类", "/v1/hosts/cates", response="""
list array[] 分类
  id int 分组 ID
  name string 分组名称
  type string 产品类型
  icon string 图标地址
  count int 主机数
""", description="获取账户内产品按商品分组统计的数量")
host("GetReinstall", "GET", "read", "重装系统信息", "/v1/hosts/:id/reinstall", "获取可重装的操作系统、密码规则、本月剩余免费重装次数与超出后的价格",
     response="""
os array[] 操作系统分组
  id int 分组 ID
  name string 分组名称
  version array[] 版本
    id int 操作系统 ID
    name string 版本名称
    arch string 架构
password_rule array 密码规则
  min_length int 最短长度
  max_length int 最长长度
  chars string 必须包含的字符类别
remain_times int 本月剩余免费重装次数
price price 超出后每次重装价格
""")
host("Hard_off", "POST", "destructive", "强制关机", "/v1/hosts/:id/hard_off", "直接切断主机电源；不等待系统正常关机，未保存的数据会丢失")
host("Hard_reboot", "POST", "destructive", "强制重启", "/v1/hosts/:id/hard_reboot", "直接断电后重新上电；不等待系统正常关机，未保存的数据会丢失")
host("HostDownloadFile", "GET", "interactive", "下载主机资料", "/v1/hosts/:id/downloads/:file_id",
     "下载一份主机资料文件；文件内容需在浏览器中保存", params="file_id int! 文件 ID\n")
host("Ikvm", "GET", "interactive", "iKVM 控制台", "/v1/hosts/:id/ikvm", "打开物理服务器的 iKVM 控制台；需在浏览器中操作")
host("Kvm", "GET", "interactive", "KVM 控制台", "/v1/hosts/:id/kvm", "打开物理服务器的 KVM 控制台；需在浏览器中操作")
host("Module", "POST", "write", "执行模块操作", "/v1/hosts/:id/module", "调用商品模块提供的操作；可用操作与参数随模块不同，未列出的参数按原样传给站点",
     params="func string! 模块操作标识\nparams json 操作参数，JSON 文本\n", unstructured=True)
host("Off", "POST", "destructive", "关机", "/v1/hosts/:id/off", "关闭指定服务器；先尝试正常关机")
host("On", "POST", "write", "开机", "/v1/hosts/:id/on", "启动指定服务器")
host("PostCancel", "POST", "destructive", "申请停用", "/v1/hosts/:id/cancel", "提交停用申请；选择立即停用时主机及其数据会被删除，选择到期停用时在到期日执行",
     params="""
type string! 停用方式 Immediate/Endofbilling
reason string 停用原因
""")
host("Reboot", "POST", "destructive", "重启服务器", "/v1/hosts/:id/reboot", "重启指定服务器；先尝试正常关机再启动")
host("Reinstall", "PUT", "destructive", "重装系统", "/v1/hosts/:id/reinstall", "重装操作系统；系统盘数据会被清空，超出免费次数时需先购买重装次数",
     params="""
os int! 操作系统 ID
password string 新系统密码；不填时随机生成
port int 远程端口
part_type int 分区方式
""", unstructured=True)
host("ReinstallBuy", "POST", "financial", "购买重装次数", "/v1/hosts/:id/reinstall/buy", "本月免费重装次数用完后购买一次重装并生成账单",
     response="""
invoice_id int 账单 ID
amount price 金额
""")
host("Renew", "POST", "financial", "续费", "/v1/hosts/:id/renew", "按所选周期续费主机并生成账单；余额足额时直接扣款并顺延到期时间",
     params="billingcycle string 续费周期，默认沿用当前周期\n", response="""
invoice_id int 账单 ID
amount price 续费金额
nextduedate int 续费后的到期时间
""")
host("RenewAuto", "PUT", "financial", "自动续费", "/v1/hosts/:id/renew/auto", "开启或关闭自动续费；开启后到期前自动从余额扣费续费，余额不足时不续费",
     params="autorenew int! 1开启，0关闭\n")
api("server", "RenewBatch", "POST", "financial", "批量续费", "/v1/hosts/renew", params="""
ids array[]! 主机 ID 列表
billingcycles array 各主机的续费周期，键为主机 ID
""", response="""
invoice_id int 合并账单 ID
total price 续费总额
""", description="一次续费多台主机并生成一张合并账单；可为每台主机指定续费周期")
api("server", "RenewBatchPage", "GET", "read", "批量续费信息", "/v1/hosts/renew", params="""
ids array[]! 主机 ID 列表
""", response="""
hosts array[] 主机
  id int 主机 ID
  domain string 主机名
  nextduedate int 到期时间
  cycles array[] 可选周期
    billingcycle string 周期
    amount price 金额
total price 默认周期的续费总额
""", description="获取多台主机的到期时间、可选续费周期与金额")
host("RenewPage", "GET", "read", "续费信息", "/v1/hosts/:id/renew", "获取主机的到期时间、可选续费周期、金额与可用的支付方式", response="""
nextduedate int 到期时间
cycles array[] 可选周期
  billingcycle string 周期
  title string 周期名称
  amount price 金额
  saleprice price 优惠后金额
gateways array[] 可用支付方式
""" + indent(GATEWAY) + """
""")
host("Repassword", "PUT", "destructive", "重置密码", "/v1/hosts/:id/password", "重置主机的 root 或 Administrator 密码；部分系统需要重启后生效",
     params="password string! 新密码\n")
host("Rescue", "POST", "destructive", "救援模式", "/v1/hosts/:id/rescue", "以救援系统启动主机以便修复原系统；原系统暂停运行，退出救援后恢复",
     params="""
system int! 救援系统，1 Linux，2 Windows
password string 救援系统临时密码
""", unstructured=True)
host("Status", "GET", "read", "电源状态", "/v1/hosts/:id/status", "获取主机当前的电源状态", response="""
status string 电源状态 on/off/suspend/unknown
des string 状态说明
""")
host("UpgradeConfig1", "POST", "write", "提交配置升降级", "/v1/hosts/:id/upgrade_config",
     "按新配置生成配置升降级订单；配置项随商品不同，结算前可使用优惠码", params="configoption array! 新配置，键为配置项 ID\n",
     unstructured=True)
host("UpgradeConfigCheckout", "POST", "financial", "配置升降级结算", "/v1/hosts/:id/upgrade_config/checkout",
     "为配置升降级订单生成差价账单并支付；支付成功后新配置生效", params="payment string 支付方式，默认为账户的默认支付方式\n", response="""
invoice_id int 账单 ID
amount price 应付差价
""")
host("UpgradeConfigPage1", "GET", "read", "配置升降级信息", "/v1/hosts/:id/upgrade_config",
     "获取主机可升降级的配置项、当前值与可选值的价格", response="""
host array 主机
  id int 主机 ID
  domain string 主机名
  billingcycle string 付费周期
configoptions array[] 配置项
  id int 配置项 ID
  name string 配置项名称
  type int 配置项类型
  current string 当前值
  sub array[] 可选值
    id int 可选值 ID
    name string 可选值名称
    price price 价格
""")
host("UpgradeConfigPromo", "POST", "write", "配置升降级使用优惠码", "/v1/hosts/:id/upgrade_config/promo",
     "对配置升降级订单使用优惠码", params="promo_code string! 优惠码\n")
host("UpgradeConfigPromoRemove", "POST", "write", "配置升降级移除优惠码",
     "/v1/hosts/:id/upgrade_config/promo/remove", "移除配置升降级订单上的优惠码")
host("UpgradeHost", "POST", "write", "提交商品升降级", "/v1/hosts/:id/upgrade", "把主机更换为同类的另一商品并生成升降级订单；结算前可使用优惠码",
     params="""
pid int! 目标商品 ID
billingcycle string 付费周期，默认沿用当前周期
""", unstructured=True)
host("UpgradeHostPage", "GET", "read", "商品升降级信息", "/v1/hosts/:id/upgrade", "获取主机可更换的目标商品及各周期价格", response="""
host array 主机
  id int 主机 ID
  productname string 当前商品
products array[] 可更换的商品
  pid int 商品 ID
  name string 商品名称
  description string 商品描述
  features array[] 卖点
  cycles array[] 周期
    billingcycle string 周期
    price price 价格
""")
host("UpgradeProductAddPromo", "POST", "write", "商品升降级使用优惠码", "/v1/hosts/:id/upgrade/promo",
     "对商品升降级订单使用优惠码", params="promo_code string! 优惠码\n")
host("UpgradeProductCheckout", "POST", "financial", "商品升降级结算", "/v1/hosts/:id/upgrade/checkout",
     "为商品升降级订单生成差价账单并支付；支付成功后主机更换为新商品", params="payment string 支付方式，默认为账户的默认支付方式\n", response="""
invoice_id int 账单 ID
amount price 应付差价
""")
host("UpgradeProductRemovePromo", "POST", "write", "商品升降级移除优惠码", "/v1/hosts/:id/upgrade/promo/remove",
     "移除商品升降级订单上的优惠码")
host("Vnc", "GET", "interactive", "VNC 控制台", "/v1/hosts/:id/vnc", "获取 VNC 控制台地址与临时密码；控制台需在浏览器中打开",
     response="""
url string 控制台地址
password string VNC 密码
""")

# ticket
api("ticket", "CreateTicket", "POST", "write", "提交工单", "/v1/ticket", params="""
dptid int! 部门 ID
title string! 标题
content string! 内容
hostid int 关联主机 ID
priority string 优先级 low/medium/high
attachment array[] 已上传附件的文件名
customfields json 部门要求的自定义字段，JSON 文本
""", response="""
id int 工单 ID
tid string 工单编号
""", description="向部门提交工单，可关联主机并附上已上传的附件；部门可要求额外的自定义字段", unstructured=True)
api("ticket", "GetOpenTicketPage", "GET", "read", "提交工单信息", "/v1/ticket/open", response="""
departments array[] 部门
  id int 部门 ID
  name string 部门名称
  description string 说明
  customfields array[] 部门要求的自定义字段
    id int 字段 ID
    name string 字段名称
    type string 字段类型 text/select/textarea
    required int 是否必填
    options string 可选值，逗号分隔
hosts array[] 可关联的主机
  id int 主机 ID
  domain string 主机名
  productname string 商品名称
priorities array[] 优先级选项
""", description="获取可提交工单的部门、部门要求的自定义字段、可关联的主机与优先级选项")
api("ticket", "GetTickets", "GET", "read", "工单列表", "/v1/ticket", params=PAGING + """
status string 按状态筛选
keywords string 按标题搜索
""", response=PAGED + """
list array[] 工单
  id int 工单 ID
  tid string 工单编号
  title string 标题
  dptname string 部门
  status string 状态
  status_desc string 状态名称
  priority string 优先级
  hostname string 关联主机
  last_reply_by string 最后回复方 user/admin
  create_time int 提交时间
  last_reply_time int 最后回复时间
status_list array[] 可筛选的状态
  name string 状态标识
  title string 状态名称
""", description="分页获取工单，可按状态筛选或按标题搜索")
api("ticket", "ReplyTicket", "POST", "write", "回复工单", "/v1/ticket/:id/reply", params="""
id int! 工单 ID
content string! 回复内容
attachment array[] 已上传附件的文件名
""", response="""
id int 回复 ID
""", description="回复一张工单，可附上已上传的附件；已关闭的工单回复后重新打开", with_id=True, unstructured=True)
api("ticket", "TicketDetail", "GET", "read", "工单详情", "/v1/ticket/:id", params="""
id int! 工单 ID
""", response="""
ticket array 工单
  id int 工单 ID
  tid string 工单编号
  title string 标题
  status string 状态
  status_desc string 状态名称
  dptname string 部门
  priority string 优先级
  hostname string 关联主机
  create_time int 提交时间
  last_reply_time int 最后回复时间
  attachment array[] 附件
host array 关联主机
  id int 主机 ID
  domain string 主机名
  productname string 商品名称
replies array[] 对话
  id int 回复 ID
  type string 回复方 user/admin
  username string 回复人
  content string 内容
  create_time int 时间
  attachment array[] 附件
""", description="获取工单的基础信息、关联主机与全部回复", with_id=True)

# ---- The site's own routes ----

# Parameters that the route tables name without a description of their own.
NATIVE_PARAMS = {
    "page": ("int", "页码"),
    "limit": ("int", "每页条数"),
    "keywords": ("string", "搜索关键词"),
    "pid": ("int", "商品 ID"),
    "gid": ("int", "商品分组 ID"),
    "qty": ("int", "数量"),
    "billingcycle": ("string", "付费周期"),
    "position": ("int", "购物车商品位置，从 0 开始"),
    "promo_code": ("string", "优惠码"),
    "payment": ("string", "支付方式"),
    "ids": ("array[]", "ID 列表"),
    "id": ("int", "主机 ID"),
    "status": ("string", "状态筛选"),
    "type": ("string", "类型"),
    "name": ("string", "名称"),
    "content": ("string", "内容"),
    "title": ("string", "标题"),
    "configoption": ("array", "配置项，键为配置项 ID"),
    "username": ("string", "真实姓名"),
    "companyname": ("string", "公司名称"),
    "address": ("string", "地址"),
    "saler": ("string", "销售代码"),
    "phone": ("string", "手机号"),
    "email": ("string", "邮箱"),
    "qq": ("string", "QQ号"),
    "os": ("string", "操作系统标识"),
    "password": ("string", "新密码"),
    "withdraw_type": ("string", "提现方式"),
    "func": ("string", "按钮标识"),
    "notes": ("string", "备注"),
}

HASHED = re.compile(r"^(.*)_(GET|POST|PUT|DELETE)_[0-9a-f]{6}$")


def native(service, table, descriptions=None, verify=()):
    """Rows of one service read from the route registry, one line each:
    "Action METHOD risk path [parameter ...]".

    The path placeholders come first; a listed parameter is written "name", or "name!" when it is
    required, and takes its type and description from NATIVE_PARAMS. `descriptions` renames what a
    parameter holds in this service, keyed by its name, or by (Action, name) for a single row. The
    Actions in `verify` are disabled for a verification rather than for a browser page.
    """
    descriptions = descriptions or {}
    for line in table.strip().splitlines():
        action, method, risk, path, *listed = line.split()
        params = [(name, "int", True, PLACEHOLDER_DESCRIPTIONS[name]) for name in placeholders(path)]
        for token in listed:
            name = token.rstrip("!")
            kind, text = NATIVE_PARAMS[name]
            params.append((name, kind, token.endswith("!"), text))
        block = "".join(
            "%s %s%s %s\n" % (name, kind, "!" if required else "",
                              descriptions.get((action, name), descriptions.get(name, text)))
            for name, kind, required, text in params)
        match = HASHED.match(action)
        target = match.group(1) if match else action
        row(service, action, method, risk, path.lstrip("/"), NATIVE_DESCRIPTION, path, path,
            "Native", target, LIVE_ROUTES, block, "",
            reason=REASON_VERIFY if action in verify else None, unstructured=True)


native("native-cart", """
AddPromoToShop      POST  write        /cart/promo            promo_code!
AddToShop           POST  write        /cart/add              pid! billingcycle qty
AdvancedConfig      GET   read         /cart/advanced_config
CheckoutPage        GET   read         /cart/checkout
ClearCart           POST  write        /cart/clear
EditToShop          PUT   write        /cart/edit             position!
EditToShopPage      GET   interactive  /cart/edit
GetCredit           GET   read         /cart/credit
GetGateway          GET   read         /cart/gateway
GetLinkAgeListJson  GET   read         /cart/linkage
GetMarketApp        GET   read         /cart/market_app
GetProductConfig    GET   read         /cart/product_config
GetProducts         GET   read         /cart/products         gid keywords
GetQty              GET   read         /cart/qty
GetShopDataPage     GET   read         /cart/shop_data
GetTotal            GET   read         /cart/total
GlobalSearch        GET   read         /global_search         keywords!
HostInfo            GET   read         /cart/host_info
Index               GET   interactive  /cart
ModifyProductQty    PUT   write        /cart/qty              position! qty!
OntrialAndMax       GET   read         /cart/ontrial
PostCreateProducts  POST  write        /cart/create_products
PostProductGroups   POST  write        /cart/product_groups
PostResourceProduct POST  write        /cart/resource_product
ProList             GET   read         /cart/pro_list
RemoveProduct       POST  write        /cart/remove           position!
RemovePromoToShop   POST  write        /cart/promo/remove
SetConfig           GET   interactive  /cart/set_config
SetConfigPost       POST  write        /cart/set_config       configoption
Settle              POST  financial    /cart/settle           payment
Summary             GET   read         /cart/summary
""")

native("native-certification", """
Certifi             GET   interactive  /certification
CompanyCertifiPost  POST  interactive  /certification/company
CompanyQueryPost    POST  interactive  /certification/company/query
PersonCertifiPost   POST  interactive  /certification/person
PersonQueryPost     POST  interactive  /certification/person/query
PersonToCompany     POST  interactive  /certification/person_to_company
Ping                GET   read         /certification/ping
""")

native("native-common", """
AddindexDel         GET   destructive  /addindex/del/:id
AddindexPage        GET   interactive  /addindex
AddindexPost        POST  write        /addindex
Index               GET   interactive  /common
""", {"id": "快捷入口 ID"})

native("native-contacts", """
Delete              DELETE destructive /contacts/:id
Index               GET   read         /contacts
Save                PUT   write        /contacts              name! phone email qq
""", {"id": "联系人 ID", "name": "联系人姓名"})

native("native-contract", """
Cancel              POST  destructive  /contract/:id/cancel
Contract            GET   interactive  /contract/:id
ContractBaseInfo    GET   read         /contract/base_info
ContractCreate      POST  write        /contract/create
ContractList        GET   read         /contract/list         status
ContractPost        POST  write        /contract/post
ContractSign        POST  interactive  /contract/:id/sign
Delete              DELETE interactive /contract/:id
Download            GET   interactive  /contract/:id/host/:host_id/download
File                GET   interactive  /contract/:id/host/:host_id/file
Host                GET   read         /contract/:id/host/:host_id
Mail                POST  write        /contract/:id/mail
PostCancel          POST  destructive        /contract/post/cancel
PostPage            GET   interactive  /contract/post
PostPost            POST  write        /contract/post/submit
Sign                GET   interactive  /contract/sign
""", {"id": "合同 ID"})

native("native-credit-limit", """
CreditLimitInvoice    GET  read        /credit_limit/invoice
CreditLimitPrepayment POST financial   /credit_limit/prepayment
Index                 GET  read        /credit_limit
List                  GET  read        /credit_limit/list
UserInvoice           GET  read        /credit_limit/user_invoice
""")

native("native-dcim", """
Bmc                      GET  interactive  /dcim/bmc
BuyFlowPacket            POST financial    /dcim/buy_flow_packet
BuyReinstallTimes        POST financial    /dcim/buy_reinstall_times
CancelReinstall          POST write        /dcim/cancel_reinstall
CheckAllReinstallStatus  GET  read         /dcim/check_all_reinstall_status
CheckReinstall           GET  read         /dcim/check_reinstall
CrackPass                POST destructive  /dcim/crack_pass        password
Detail                   GET  read         /dcim/detail
Download                 GET  interactive  /dcim/download
GetReinstallStatus       GET  read         /dcim/reinstall_status
GetTrafficUsage          GET  read         /dcim/traffic_usage
HideLastResult           POST write        /dcim/hide_last_result
Ikvm                     GET  interactive  /dcim/ikvm
Kvm                      GET  interactive  /dcim/kvm
Novnc                    GET  interactive  /dcim/novnc
NovncPage                GET  interactive  /dcim/novnc_page
Off                      POST destructive  /dcim/off
On                       POST write        /dcim/on
Reboot                   POST destructive  /dcim/reboot
RefreshPowerStatus       GET  write         /dcim/refresh_power_status
RefreshServerPowerStatus GET  write         /dcim/refresh_server_power_status
Reinstall                POST destructive  /dcim/reinstall         os password
Rescue                   POST destructive  /dcim/rescue
Traffic                  GET  read         /dcim/traffic
UnsuspendReload          POST write        /dcim/unsuspend_reload
""")

native("native-down", """
Cates               GET   read         /download/cates
ProductFile         GET   interactive  /download/file/<id?>
Search              GET   read         /download/search       keywords
""")

native("native-host", """
GetHostStatus       GET   read         /host/:id/status
""")

native("native-index", """
Common_list         GET   read         /common_list
CreateList          POST  write        /create_list
Del_cwxt_home_login GET   write        /del_cwxt_home_login
GetFriendlyLinks    GET   read         /friendly_links
GetHeader           GET   read         /header
Index               GET   interactive  /index
SaleList            GET   read         /sale_list
""")

native("native-interflow", """
InterflowAccountBind     POST interactive /interflow/bind
InterflowAccountBindInfo GET  read        /interflow/bind_info
""")

native("native-local-proxy", """
AddToCart                 POST   write       /local_proxy/cart
Auth                      GET    interactive /local_proxy/auth
EditToCart                POST   write       /local_proxy/cart/edit
EditToCartPage            GET    interactive /local_proxy/cart/edit
HostApi                   POST   interactive /local_proxy/host/:id/:module
HostApi_DELETE_345616     DELETE interactive /local_proxy/host/:id/:module/:action
HostApi_DELETE_91c07a     DELETE interactive /local_proxy/host/:id/:module/:action/:sub_action
HostApi_GET_013382        GET    interactive /local_proxy/host/:id/:module
HostApi_GET_345616        GET    interactive /local_proxy/host/:id/:module/:action
HostApi_GET_91c07a        GET    interactive /local_proxy/host/:id/:module/:action/:sub_action
HostApi_POST_345616       POST   interactive /local_proxy/host/:id/:module/:action
HostApi_POST_91c07a       POST   interactive /local_proxy/host/:id/:module/:action/:sub_action
HostApi_PUT_345616        PUT    interactive /local_proxy/host/:id/:module/:action
HostApi_PUT_91c07a        PUT    interactive /local_proxy/host/:id/:module/:action/:sub_action
ProductApi                GET    interactive /local_proxy/product/:module
ProductApi_GET_3743cc     GET    interactive /local_proxy/product/:module/list
ProductApi_GET_7199c7     GET    interactive /local_proxy/product/:id/:module/config
ProductApi_GET_8a3bc5     GET    interactive /local_proxy/product/:id/:module/price
ProductApi_GET_a3583a     GET    interactive /local_proxy/product/:module/area
ProductApi_GET_c0d226     GET    interactive /local_proxy/product/:module/image
ProductApi_GET_e797e4     GET    interactive /local_proxy/product/:module/line
ProductApi_POST_20ec83    POST   write       /local_proxy/product/:module/calculate
ProductApi_POST_6d309a    POST   interactive /local_proxy/product/:id/:module/order
ProductApi_POST_dd1926    POST   interactive /local_proxy/product/:id/:module/check
ResourceApi               GET    interactive /local_proxy/resource/:id/:module
ResourceApi_DELETE_829371 DELETE interactive /local_proxy/resource/:id/:module/line/:line_id
ResourceApi_DELETE_bd7dba DELETE interactive /local_proxy/resource/:id/:module/ip
ResourceApi_DELETE_e033f2 DELETE interactive /local_proxy/resource/:id/host/:host_id
ResourceApi_GET_829371    GET    interactive /local_proxy/resource/:id/:module/line/:line_id
ResourceApi_GET_aa6fe2    GET    interactive /local_proxy/resource/:id/:module/line
ResourceApi_GET_b90c3d    GET    interactive /local_proxy/resource/:id/:module/host
ResourceApi_GET_e033f2    GET    interactive /local_proxy/resource/:id/host/:host_id
ResourceApi_POST_27b215   POST   interactive /local_proxy/resource/:id/:module/renew
ResourceApi_POST_aa6fe2   POST   interactive /local_proxy/resource/:id/:module/line
ResourceApi_POST_b2fc32   POST   interactive /local_proxy/resource/:id/:module/order
ResourceApi_POST_b90c3d   POST   interactive /local_proxy/resource/:id/:module/host
ResourceApi_POST_bd7dba   POST   interactive /local_proxy/resource/:id/:module/ip
ResourceApi_PUT_829371    PUT    interactive /local_proxy/resource/:id/:module/line/:line_id
ResourceApi_PUT_e033f2    PUT    interactive /local_proxy/resource/:id/host/:host_id
VncPage                   GET    interactive /local_proxy/host/:id/vnc
""")

native("native-login", """
Aff                 GET   interactive  /aff
ApiLogin            POST  interactive  /api_login
EmailLogin          POST  interactive  /email_login
GetProuductlistPage GET   interactive  /login/product_list
GetSecondVerifyPage GET   interactive  /login/second_verify
LoginRegisterIndex  GET   interactive  /login
MobileLoginVerify   POST  interactive  /mobile_login_verify
MobileLoginVerifyPage GET interactive  /mobile_login_verify
MobileSend          POST  interactive  /mobile_send
PhonePassLogin      POST  interactive  /phone_pass_login
ResourceLogin       POST  interactive  /resource_login
SecondVerifySend    POST  interactive  /login/second_verify/send
Verify              GET   interactive  /verify
""")

native("native-news", """
GetCateList         GET   read         /news/cates
GetContent          GET   read         /news/:id
GetList             GET   read         /news                  page limit
GetNotice           GET   read         /notice
GetNoticeContent    GET   read         /notice/:id
GetNoticeList       GET   read         /notice/list           page limit
""", {"id": "文章 ID"})

native("native-oauth", """
BindEmailSend       POST  interactive  /oauth/bind_email/send
BindLoginEmail      POST  interactive  /oauth/bind_email
BindLoginPhone      POST  interactive  /oauth/bind_phone
BindPhoneSend       POST  interactive  /oauth/bind_phone/send
Callback            GET   interactive  /oauth/callback/<type?>
CallbackInfo        GET   interactive  /oauth/callback_info
Listing             GET   read         /oauth/listing
Url                 GET   interactive  /oauth/url
""")

native("native-oauth-bind", """
Bind                GET   interactive  /oauth_bind
Listing             GET   read         /oauth_bind/listing
Untie               DELETE interactive /oauth_bind/untie     type!
""", {"type": "第三方登录方式"})

native("native-order", """
CheckOrder          GET   read         /order/:orderNo/check
Orders              GET   read         /order                 status
""")

native("native-pay", """
ApplyCredit         POST  write        /pay/apply_credit
ApplyCreditLimit    POST  write        /pay/apply_credit_limit
ChangePaymt         PUT   write        /pay/change_payment    payment!
GetGatewayList      GET   read         /pay/gateway
InvoicePage         GET   interactive  /pay/invoice
OrderList           GET   read         /pay/order             status
Recharge            POST  financial    /pay/recharge          payment
RechargePage        GET   interactive  /pay/recharge
StartPay            POST  interactive  /pay/start
UseCreditPage       GET   interactive  /pay/use_credit
""")

native("native-product-divert", """
PostNameToUser      POST  destructive  /product_divert
""")

native("native-provision", """
CustomFunc          POST  write        /provision/:id/custom/:func
ExecCustomButton    POST  write        /provision/:id/custom_button func
Execute             POST  destructive        /provision/:id/:module/execute
GetChartData        GET   read         /provision/:id/chart
GetClientAreaContent GET  read         /provision/:id/client_area
PostClientAreaContent POST write       /provision/:id/client_area
SslCertCustomButton POST  write        /provision/:id/ssl_cert/button
SslCertDown         GET   interactive  /provision/:id/ssl_cert/download
""")

native("native-record-log", """
GetUserLogDcs       *     interactive  /user_log_dcs
GetUserLogs         GET   read         /user_logs             keywords
""")

native("native-register", """
PassEmailReset      POST  interactive  /register/pass_email_reset
PassPhoneReset      POST  interactive  /register/pass_phone_reset
RegisterEmail       POST  interactive  /register/email
RegisterEmailSend   POST  interactive  /register/email/send
RegisterPhone       POST  interactive  /register/phone
RegisterPhoneSend   POST  interactive  /register/phone/send
ResetEmailSend      POST  interactive  /register/reset_email/send
ResetPhoneSend      POST  interactive  /register/reset_phone/send
""")

native("native-system-message", """
DeleteSystemMessage DELETE destructive /system_message
GetMessageList      GET   read         /system_message        page limit
GetUnreadList       GET   read         /system_message/unread
ReadSystemMessage   GET   write        /system_message/read
""", {"ids": "消息 ID 列表"})

native("native-ticket", """
CloseTicket         POST  write        /ticket/:id/close
CreateTicket        POST  write        /ticket/create         title! content!
DownloadAttachment  GET   interactive  /ticket/:id/attachment
Evaluate            POST  write        /ticket/:id/evaluate
GetDepartmentList   GET   read         /ticket/department
GetList             GET   read         /ticket                page limit
GetOpenTicketPage   GET   read         /ticket/open
GetTicketCustom     GET   read         /ticket/custom
ReplyTicket         POST  write        /ticket/:id/reply      content!
TicketDetail        GET   read         /ticket/:id
""", {"id": "工单 ID"})

native("native-upgrade", """
AddPromoCodeToConfig      POST write       /upgrade/config/promo         promo_code!
AddPromoToProduct         POST write       /upgrade/product/promo        promo_code!
CheckoutConfigUpgrade     POST financial   /upgrade/config/checkout
CheckoutProductUpgrade    POST financial   /upgrade/product/checkout
GetUpgradeConfigPage      GET  read        /upgrade/:id/config
GetUpgradeProductPage     GET  read        /upgrade/:id/product/:product_id
Index                     GET  interactive /upgrade/:id
OrderStatus               GET  read        /upgrade/order_status
RemovePromoCodeFromConfig POST write       /upgrade/config/promo/remove
RemovePromoFromProduct    POST write       /upgrade/product/promo/remove
UpgradeConfigPost         POST write       /upgrade/:id/config           configoption
UpgradeProduct            GET  interactive /upgrade/:id/product
UpgradeProductPost        POST write       /upgrade/:id/product/:product_id
""")

native("native-upload", """
Upload              POST  interactive  /upload
UploadFile          POST  interactive  /upload/file
UploadImage         POST  interactive  /upload/image
""")

native("native-upper-reaches", """
DcimClientCancelReinstall POST write       /upper_reaches/dcim/cancel_reinstall
DcimClientCrackPass       POST destructive /upper_reaches/dcim/crack_pass
DcimClientGetOs           GET  read        /upper_reaches/dcim/os
DcimClientReinstall       POST destructive /upper_reaches/dcim/:hid/reinstall
DcimClientReinstallStatus GET  read        /upper_reaches/dcim/:hid/reinstall
""")

native("native-user", """
Areas                         GET  read        /areas
AutoApiPwd                    POST interactive /user/api/auto_password
Bind_email                    GET  interactive /bind_email
Bind_email_handle             POST interactive /bind_email
Bind_phone_change             PUT  interactive /bind_phone/change
Bind_phone_code               POST interactive /bind_phone/code
Bind_phone_handle             POST interactive /bind_phone
Bind_phone_send               POST interactive /bind_phone/send
Bind_wechat                   GET  interactive /bind_wechat
Bind_wechat_handle            POST interactive /bind_wechat
Bind_wechat_handle_GET_faa810 GET  interactive /bind_wechat/handle
Change_email                  GET  interactive /change_email
Change_email_handle           POST interactive /change_email
CheckOriginPhone              POST interactive /check_origin_phone
Country                       GET  read        /country
GetApiPwd                     GET  interactive /user/api/password
GetAreas                      GET  read        /get_areas
GetSaler                      GET  read        /user/saler
GetSecondVerifyPage           GET  interactive /user/second_verify
Index                         GET  interactive /user
LogOut                        GET  write       /logout
LoginEmailReminder            PUT  write       /user/login_email_reminder
LoginSmsReminder              PUT  write       /user/login_sms_reminder
ModifyApiPwd                  POST interactive /user/api/modify_password
ModifyPassword                PUT  interactive /user/password
RemindEmailSend               POST write       /user/remind_email_send
RemindSend                    POST write       /user/remind_send      type
SecondVerifySend              POST interactive /user/second_verify/send
SetSaler                      PUT  write       /user/saler            saler
ToggleSecondVerify            POST interactive /user/second_verify/toggle
Update                        PUT  write       /user/update           username companyname address
User_action_log               GET  read        /user_action_log       keywords
""")

native("native-user-affiliate", """
Activation          POST  write        /affiliate/activation
Affbuyrecord        *     interactive  /affbuyrecord
Affindex            GET   read         /affindex
Affpage             GET   interactive  /affpage
Useraffilist        GET   read         /useraffilist          keywords
Withdraw            POST  financial    /withdraw              withdraw_type
Withdrawrecord      *     interactive  /withdrawrecord
""")

native("native-user-invoice", """
AccountsRecord      GET   read         /accounts_record       page limit
CombineInvoices     POST  financial    /combine_invoices
ConsumeRecord       GET   read         /consume_record        page limit
CreditRecord        GET   read         /credit_record         page limit
DeleteOrder         DELETE destructive /order/:id
FinanceRecord       GET   read         /finance_record
GetCombineInvoices  GET   read         /combine_invoices
GetInvoices         GET   read         /invoices              page limit
GetInvoicesDetail   GET   read         /invoices/:id
RechargeRecord      GET   read         /recharge_record
RefundRecord        GET   read         /refund_record
WithdrawRecord      GET   read         /withdraw_record
""", {"id": "订单或账单 ID", "ids": "账单 ID 列表"})

native("native-wechat", """
Get_wechat_config   GET   read         /wechat/config
Index               GET   interactive  /wechat
Login_handle        POST  interactive  /wechat/login
""")

native("native-v10-cart", """
AddToCart                                 POST   write       /v10/cart                         configoption
Auth                                      GET    interactive /v10/auth
Configure                                 GET    read        /v10/product/configure
Configure_GET_0f9a50                      GET    read        /v10/product/:id/configure
Configure_GET_eca226                      GET    read        /v10/product/:id/config_option
Duration                                  GET    read        /v10/product/duration
Duration_POST_4e3dd7                      POST   write       /v10/product/:id/duration
EditToCart                                PUT    write       /v10/cart/edit                    position!
EditToCartPage                            GET    interactive /v10/cart/edit
Image                                     GET    read        /v10/product/image
Image_GET_d46bb3                          GET    read        /v10/product/:id/image
ModuleCalculatePrice                      POST   write       /v10/product/calculate_price      configoption
SelfDefinedField                          GET    read        /v10/product/self_defined_field
V10DataCenter                             GET    read        /v10/data_center
V10HostAutoRenew                          POST   financial   /v10/host/:id/auto_renew
V10HostAutoRenewPage                      GET    read        /v10/host/:id/auto_renew
V10HostDetail                             GET    read        /v10/host/:id
V10HostList                               GET    read        /v10/host                         page limit
V10HostList_GET_38f6ec                    GET    read        /v10/host/list                    page limit
V10HostList_GET_dc5546                    GET    read        /v10/product/:id/host             page limit
V10HostNotes                              PUT    write       /v10/host/:id/notes               notes
V10HostRefundPage                         GET    interactive /v10/host/:id/refund
V10HostView                               GET    interactive /v10/host/:id/view
V10IdcsmartCommonCalculate                POST   write       /v10/idcsmart_common/calculate    configoption
V10IdcsmartCommonConfigoption             GET    read        /v10/idcsmart_common/configoption
V10IdcsmartCommonHostArea                 GET    read        /v10/idcsmart_common/host/:id/area
V10IdcsmartCommonHostChart                GET    read        /v10/idcsmart_common/host/:id/chart
V10IdcsmartCommonHostConfigoption         GET    read        /v10/idcsmart_common/host/:id/configoption
V10IdcsmartCommonHostCustomProvision      POST   write       /v10/idcsmart_common/host/:id/custom_provision
V10IdcsmartCommonHostProvision            POST   interactive /v10/idcsmart_common/host/:id/provision/<func?>
V10IdcsmartCommonLog                      GET    read        /v10/idcsmart_common/host/:id/log
V10IdcsmartCommonUpgradeConfig            GET    interactive /v10/idcsmart_common/host/:id/upgrade_config
V10IdcsmartCommonUpgradeConfigPost        POST   financial   /v10/idcsmart_common/host/:id/upgrade_config/order
V10IdcsmartCommonUpgradeConfig_POST_7bdc44 POST  write       /v10/idcsmart_common/host/:id/upgrade_config
V10MfCloudBackup                          POST   write       /v10/mf_cloud/backup
V10MfCloudBackupConfig                    POST   write       /v10/mf_cloud/backup_config
V10MfCloudBackupConfig_GET_0a8d20         GET    read        /v10/mf_cloud/:id/backup_config
V10MfCloudBackupCreate                    POST   write       /v10/mf_cloud/backup/create
V10MfCloudBackupCreate_POST_889ed1        POST   write       /v10/mf_cloud/:id/backup          name
V10MfCloudBackupDelete                    DELETE destructive /v10/mf_cloud/backup/delete
V10MfCloudBackupDelete_DELETE_0581e6      DELETE destructive /v10/mf_cloud/:id/backup/:backup_id
V10MfCloudBackupRestore                   POST   destructive /v10/mf_cloud/backup/restore
V10MfCloudBackupRestore_POST_0b0f9b       POST   destructive /v10/mf_cloud/:id/backup/:backup_id/restore
V10MfCloudBackup_GET_889ed1               GET    read        /v10/mf_cloud/:id/backup
V10MfCloudChart                           POST   write       /v10/mf_cloud/chart
V10MfCloudChart_GET_f5f714                GET    read        /v10/mf_cloud/:id/chart
V10MfCloudCommonConfig                    GET    read        /v10/mf_cloud/common_config
V10MfCloudCommonConfig_GET_952a51         GET    read        /v10/mf_cloud/product/:id/common_config
V10MfCloudDetail                          POST   write       /v10/mf_cloud/detail
V10MfCloudDetail_GET_18b141               GET    read        /v10/mf_cloud/:id
V10MfCloudDisk                            POST   write       /v10/mf_cloud/disk
V10MfCloudDiskMount                       POST   write       /v10/mf_cloud/disk/mount
V10MfCloudDiskMount_POST_11e013           POST   write       /v10/mf_cloud/:id/disk/:disk_id/mount
V10MfCloudDiskPrice                       POST   write       /v10/mf_cloud/disk/price
V10MfCloudDiskPrice_POST_af0afb           POST   write       /v10/mf_cloud/:id/disk/:disk_id/price
V10MfCloudDiskResize                      POST   financial   /v10/mf_cloud/disk/resize
V10MfCloudDiskResize_POST_c3429c          POST   financial   /v10/mf_cloud/:id/disk/:disk_id/resize
V10MfCloudDiskUnmount                     DELETE destructive /v10/mf_cloud/disk/unmount
V10MfCloudDiskUnmount_POST_108a1b         POST   destructive      /v10/mf_cloud/:id/disk/:disk_id/unmount
V10MfCloudDisk_GET_925191                 GET    read        /v10/mf_cloud/:id/disk
V10MfCloudExit                            POST   destructive      /v10/mf_cloud/rescue/exit
V10MfCloudExit_POST_1873f1                POST   destructive      /v10/mf_cloud/:id/rescue/exit
V10MfCloudFlow                            POST   write       /v10/mf_cloud/flow
V10MfCloudFlowPacket                      POST   financial   /v10/mf_cloud/:id/flow_packet
V10MfCloudFlow_GET_4024db                 GET    read        /v10/mf_cloud/:id/flow
V10MfCloudHardOff                         POST   destructive /v10/mf_cloud/hard_off
V10MfCloudHardOff_POST_c5e511             POST   destructive /v10/mf_cloud/:id/hard_off
V10MfCloudHardReboot                      POST   destructive /v10/mf_cloud/hard_reboot
V10MfCloudHardReboot_POST_5a83b6          POST   destructive /v10/mf_cloud/:id/hard_reboot
V10MfCloudImageCheck                      POST   write       /v10/mf_cloud/image/check
V10MfCloudImageCheck_GET_21abde           GET    read        /v10/mf_cloud/:id/image/check
V10MfCloudIp                              POST   write       /v10/mf_cloud/ip
V10MfCloudIpNew                           POST   financial   /v10/mf_cloud/:id/ip/new
V10MfCloudIpNum                           POST   write       /v10/mf_cloud/ip_num
V10MfCloudIpNum_GET_2686ba                GET    read        /v10/mf_cloud/:id/ip_num
V10MfCloudIp_GET_0e7e0d                   GET    read        /v10/mf_cloud/:id/ip
V10MfCloudIpv6                            POST   write       /v10/mf_cloud/ipv6
V10MfCloudIpv6_GET_aeeb21                 GET    read        /v10/mf_cloud/:id/ipv6
V10MfCloudLine                            GET    read        /v10/mf_cloud/line
V10MfCloudLine_GET_fd65f1                 GET    read        /v10/mf_cloud/data_center/:id/line
V10MfCloudLog                             POST   write       /v10/mf_cloud/log page limit
V10MfCloudLog_GET_dc576f                  GET    read        /v10/mf_cloud/:id/log             page limit
V10MfCloudMachine                         POST   destructive      /v10/mf_cloud/machine
V10MfCloudMachine_POST_759cfc             POST   destructive      /v10/mf_cloud/:id/machine
V10MfCloudNatAcl                          GET    read        /v10/mf_cloud/nat_acl
V10MfCloudNatAclDelete                    DELETE destructive /v10/mf_cloud/nat_acl/delete
V10MfCloudNatAclDelete_DELETE_b3a5cb      DELETE destructive /v10/mf_cloud/:id/nat_acl
V10MfCloudNatAclPost                      POST   write       /v10/mf_cloud/nat_acl/create
V10MfCloudNatAclPost_POST_b3a5cb          POST   write       /v10/mf_cloud/:id/nat_acl
V10MfCloudNatAcl_GET_b3a5cb               GET    read        /v10/mf_cloud/:id/nat_acl
V10MfCloudNatWeb                          GET    read        /v10/mf_cloud/nat_web
V10MfCloudNatWebDelete                    DELETE destructive /v10/mf_cloud/nat_web/delete
V10MfCloudNatWebDelete_DELETE_27df81      DELETE destructive /v10/mf_cloud/:id/nat_web
V10MfCloudNatWebPost                      POST   write       /v10/mf_cloud/nat_web/create
V10MfCloudNatWebPost_POST_27df81          POST   write       /v10/mf_cloud/:id/nat_web
V10MfCloudNatWeb_GET_27df81               GET    read        /v10/mf_cloud/:id/nat_web
V10MfCloudOff                             POST   destructive /v10/mf_cloud/off
V10MfCloudOff_POST_277960                 POST   destructive /v10/mf_cloud/:id/off
V10MfCloudOn                              POST   write       /v10/mf_cloud/on
V10MfCloudOn_POST_f024ad                  POST   write       /v10/mf_cloud/:id/on
V10MfCloudPackage                         GET    read        /v10/mf_cloud/package
V10MfCloudPackage_GET_21259e              GET    read        /v10/mf_cloud/product/:id/package
V10MfCloudPart                            POST   write       /v10/mf_cloud/part
V10MfCloudPart_GET_516c72                 GET    read        /v10/mf_cloud/:id/part
V10MfCloudRealData                        POST   write       /v10/mf_cloud/real_data
V10MfCloudRealData_GET_479ab7             GET    read        /v10/mf_cloud/:id/real_data
V10MfCloudReboot                          POST   destructive /v10/mf_cloud/reboot
V10MfCloudReboot_POST_3f665a              POST   destructive /v10/mf_cloud/:id/reboot
V10MfCloudRecommendConfig                 GET    read        /v10/mf_cloud/recommend_config
V10MfCloudRecommendConfigPrice            POST   write       /v10/mf_cloud/recommend_config/price
V10MfCloudReinstall                       POST   destructive /v10/mf_cloud/reinstall
V10MfCloudReinstall_POST_d2536c           POST   destructive /v10/mf_cloud/:id/reinstall
V10MfCloudRemoteInfo                      GET    read        /v10/mf_cloud/remote_info
V10MfCloudRemoteInfo_GET_99e209           GET    read        /v10/mf_cloud/:id/remote_info
V10MfCloudRescue                          POST   destructive /v10/mf_cloud/rescue
V10MfCloudRescue_POST_459bb0              POST   destructive /v10/mf_cloud/:id/rescue
V10MfCloudResetPassword                   PUT    destructive /v10/mf_cloud/reset_password
V10MfCloudResetPassword_POST_2a0f9d       POST   destructive /v10/mf_cloud/:id/reset_password
V10MfCloudSnapshot                        GET    read        /v10/mf_cloud/snapshot
V10MfCloudSnapshotCreate                  POST   write       /v10/mf_cloud/snapshot/create
V10MfCloudSnapshotCreate_POST_1f2371      POST   write       /v10/mf_cloud/:id/snapshot        name
V10MfCloudSnapshotDelete                  DELETE destructive /v10/mf_cloud/snapshot/delete
V10MfCloudSnapshotDelete_DELETE_f9a10f    DELETE destructive /v10/mf_cloud/:id/snapshot/:snapshot_id
V10MfCloudSnapshotRestore                 POST   destructive /v10/mf_cloud/snapshot/restore
V10MfCloudSnapshotRestore_POST_6b1dd3     POST   destructive /v10/mf_cloud/:id/snapshot/:snapshot_id/restore
V10MfCloudSnapshot_GET_1f2371             GET    read        /v10/mf_cloud/:id/snapshot
V10MfCloudSshKey                          GET    read        /v10/mf_cloud/ssh_key
V10MfCloudStatus                          POST   write       /v10/mf_cloud/status
V10MfCloudStatus_GET_181e7f               GET    read        /v10/mf_cloud/:id/status
V10MfCloudUpgradeOrder                    POST   financial   /v10/mf_cloud/upgrade/order
V10MfCloudUpgradeOrder_POST_121895        POST   financial   /v10/mf_cloud/:id/upgrade/order
V10MfCloudVnc                             POST   interactive /v10/mf_cloud/vnc
V10MfCloudVncPage                         GET    interactive /v10/mf_cloud/vnc
V10MfCloudVncPage_GET_9dede9              GET    interactive /v10/mf_cloud/:id/vnc
V10MfCloudVnc_POST_9dede9                 POST   interactive /v10/mf_cloud/:id/vnc
V10MfCloudVpcNetwork                      POST   write       /v10/mf_cloud/vpc_network/create
V10MfCloudVpcNetworkChange                PUT    destructive /v10/mf_cloud/vpc_network/change
V10MfCloudVpcNetworkChange_PUT_48af36     PUT    destructive /v10/mf_cloud/:id/vpc_network
V10MfCloudVpcNetworkDelete                DELETE destructive /v10/mf_cloud/vpc_network/:vpc_network_id
V10MfCloudVpcNetworkDelete_DELETE_bde554  DELETE destructive /v10/mf_cloud/:id/vpc_network/:vpc_network_id
V10MfCloudVpcNetworkList                  GET    read        /v10/mf_cloud/vpc_network
V10MfCloudVpcNetworkListSearch            GET    read        /v10/mf_cloud/vpc_network/search  keywords
V10MfCloudVpcNetworkListSearch_GET_6c9816 GET    read        /v10/mf_cloud/:id/vpc_network/search keywords
V10MfCloudVpcNetworkList_GET_48af36       GET    read        /v10/mf_cloud/:id/vpc_network
V10MfCloudVpcNetworkPut                   PUT    write       /v10/mf_cloud/vpc_network/:vpc_network_id name!
V10MfCloudVpcNetworkPut_PUT_bde554        PUT    write       /v10/mf_cloud/:id/vpc_network/:vpc_network_id name!
V10MfCloudVpcNetwork_POST_48af36          POST   write       /v10/mf_cloud/:id/vpc_network
V10PhoneCode                              GET    read        /v10/phone_code
V10RenewPage                              GET    read        /v10/host/:id/renew
V10ValidateSettle                         POST   write       /v10/cart/validate_settle
""", {
    "id": "主机 ID",
    ("Configure_GET_0f9a50", "id"): "商品 ID",
    ("Configure_GET_eca226", "id"): "商品 ID",
    ("Duration_POST_4e3dd7", "id"): "商品 ID",
    ("Image_GET_d46bb3", "id"): "商品 ID",
    ("V10HostList_GET_dc5546", "id"): "商品 ID",
    ("V10MfCloudCommonConfig_GET_952a51", "id"): "商品 ID",
    ("V10MfCloudPackage_GET_21259e", "id"): "商品 ID",
    ("V10MfCloudLine_GET_fd65f1", "id"): "数据中心 ID",
    "name": "VPC 网络名称",
    ("V10MfCloudSnapshotCreate_POST_1f2371", "name"): "快照名称",
    ("V10MfCloudBackupCreate_POST_889ed1", "name"): "备份名称",
})

native("native-yun-finance", """
ApiOpen             POST  write        /yun_finance/api/open
ResetApiPwd         POST  interactive  /yun_finance/api/reset_password
Summary             GET   read         /yun_finance/summary
""", verify={"ResetApiPwd"})


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "catalog", "catalog.json")
    ROWS.sort(key=lambda r: (r["service"].encode(), r["action"].encode()))
    document = {"version": 1, "site": SITE, "generated": GENERATED, "operations": ROWS}
    text = json.dumps(document, ensure_ascii=False, indent=2) + "\n"
    with open(out, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
