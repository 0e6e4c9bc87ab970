// Stand-in web application of the service: logs in against the gateway and drives the client
// through the web channel object "server" (RPCCall out, RPCNotify in).
(function () {
  "use strict";

  var LOGIN_PATH = "/gateway/auth/login";
  var server = null;
  var login = { token: "", salt: "", userName: "" };
  var received = [];
  var sent = [];
  var pending = [];

  var device = { deviceID: "DEV0001", channelID: 1, shopCode: "SH01", shopName: "Main Street" };
  function channel(extra) {
    var c = {
      wndID: 0, token: "chn-token-1", shopCode: device.shopCode, shopName: device.shopName,
      deviceID: device.deviceID, devName: "Front door camera", devAbility: "PT,Siren,WhiteLight,CloseCamera",
      chnAbility: "ChnSiren,ChnWhiteLight", deviceModel: "IPC-200", brand: "general", platForm: 1,
      accessSource: 1, account: "admin", password: "device-pass", channelID: device.channelID,
      channelName: "Entrance", definitionMode: 1, isOnline: 1, parentIsOnline: 1
    };
    for (var k in extra) c[k] = extra[k];
    return c;
  }

  function loginParams(data) {
    return {
      userName: data.userName || login.userName, userType: data.userType || "1",
      userPhoto: data.userPhoto || "", token: login.token, salt: login.salt,
      clientId: data.clientId !== undefined ? data.clientId : 100108,
      clientType: data.clientType !== undefined ? data.clientType : 8,
      menuList: data.menuList || [
        { menuName: "Live view", menuPath: "videoSurveillance", menuNavigation: true },
        { menuName: "Remote door", menuPath: "accessControl", menuNavigation: true },
        { menuName: "Messages", menuPath: "messageCenter", menuNavigation: false }
      ]
    };
  }

  // Every page method with realistic params.
  var examples = {
    WebInited: function () { return {}; },
    GetClientInfo: function () { return {}; },
    NotifyLoginSucc: function () { return loginParams({}); },
    NotifyLoginOut: function () { return {}; },
    CloseApp: function () { return {}; },
    MinSize: function () { return {}; },
    OpenUrl: function () { return { url: location.origin + "/help.html" }; },
    OpenUrlByBrowserDialog: function () { return { url: location.origin + "/privacy.html" }; },
    NotifyRequestZuvToken: function () { return {}; },
    UserInfoModify: function () {
      return { userName: login.userName || "demo", userType: "1", userPhoto: "", token: login.token, salt: login.salt };
    },
    // The client knows its menus by these codes ("videoSurveillance", "accessControl", "messageCenter").
    NotifySwitchMenu: function () { return { menuPath: "videoSurveillance" }; },
    CloseMenu: function () { return { menuPath: "videoSurveillance" }; },
    SetWndRect: function () { return { module: 1, left: 240, right: 1680, top: 120, bottom: 900 }; },
    SetMask: function () {
      return { module: 1, left: 300, top: 200, width: 400, height: 300, show: true, name: "deviceTree", shade: true };
    },
    FullScreen: function () { return { bFullScreen: true }; },
    TextNotify: function () { return { content: "Settings saved" }; },
    OpenVideo: function () { return { module: 1, channels: [channel({})] }; },
    OpenRecord: function () {
      return { module: 301, recordTime: Math.floor(Date.now() / 1000) - 3600, recordLengthOfTime: 30,
               channels: [channel({ wndID: 0 })] };
    },
    DialogRectNotify: function () { return { module: 301, left: 400, right: 1200, top: 150, bottom: 700 }; },
    MessageNotify: function () {
      return { content: "Motion detected at Entrance", messageID: "MSG-20261218-0001", messageType: 1 };
    },
    CloseVideo: function () { return { module: 1, deviceID: device.deviceID, channelID: device.channelID }; },
    NotifyDeviceStatus: function () {
      return { status: "offline", deviceID: device.deviceID, channelID: device.channelID };
    },
    // A gateway path (the client puts its own platform address before it); the gateway names the
    // file in its reply. Export type 2 saves what the page sends (exportType: 2, isBase64: 1).
    CommonExportFile: function () {
      return { requestParams: JSON.stringify({ deviceID: device.deviceID, day: "2026-12-18" }), requestType: "POST",
               requestUrl: "/gateway/export/alarmRecords", exportType: 0,
               name: "alarm-records.csv", size: 0, isBase64: 0 };
    },
    // A device of the account's device list (its web page comes through the media library).
    OpenDeviceWeb: function () { return { deviceId: "ZV0001DEMO" }; },
    DevicePrivacyModeChangeNotify: function () {
      return { deviceID: device.deviceID, status: "on", channelID: -1 };
    },
    ReplyPrivacyPolicyVerUpdateResult: function () { return { result: true }; }
  };

  function show(line, cls) {
    var list = document.getElementById("log");
    if (!list) return;
    var li = document.createElement("li");
    li.textContent = line;
    if (cls) li.className = cls;
    list.insertBefore(li, list.firstChild);
  }

  function sendRaw(text) {
    sent.push(text);
    if (!server) { pending.push(text); return false; }
    server.RPCCall(text);
    return true;
  }

  function send(method, params) {
    if (params === undefined || params === null) {
      params = examples[method] ? examples[method]() : {};
    }
    show("-> " + method);
    return sendRaw(JSON.stringify({ method: method, params: params }));
  }

  function setBadge(id, text, on) {
    var el = document.getElementById(id);
    if (!el) return;
    el.textContent = text;
    el.className = on ? "badge" : "badge off";
  }

  // Answers to what the client tells the page.
  var handlers = {
    ReplyClientInfo: function (p) {
      setBadge("bridge", "client " + p.version + " on " + p.sysVersion + " (" + p.sysBit + " bit)", true);
    },
    RightClickCloseAPP: function () {
      if (window.nbTest.autoAnswer || window.confirm("Close Nubano?")) send("CloseApp", {});
    },
    NotifyPrivacyPolicyVersionUpdate: function () {
      send("ReplyPrivacyPolicyVerUpdateResult", { result: true });
    },
    SendFileData: function (p) {
      var img = document.getElementById("snapshot");
      if (img && p.fileData) { img.src = "data:image/jpeg;base64," + p.fileData; img.hidden = false; }
    },
    RemoteOpenDoor: function () { show("door opened"); },
    WebP2pState: function (p) { show(p.state === 1 ? "device page opened" : "device page failed", p.state === 1 ? "" : "error"); },
    ReplyMessageNotify: function (p) { location.hash = "#/messageCenter?messageID=" + encodeURIComponent(p.messageID); },
    MenuClicked: function (p) { send("NotifySwitchMenu", { menuPath: p.menuPath }); }
  };

  function onNotify(text) {
    var note;
    try { note = JSON.parse(text); } catch (e) { show("<- unreadable: " + e.message, "error"); return; }
    received.push(note);
    show("<- " + note.method + " #" + note.id + " " + JSON.stringify(note.params));
    var h = handlers[note.method];
    if (h) h(note.params || {});
  }

  function afterLogin(data) {
    document.getElementById("loginError").textContent = "";
    setBadge("user", login.userName, true);
    send("NotifyLoginSucc", loginParams(data));
    location.hash = "#/videoSurveillance";
  }

  function logIn(userName, password) {
    var xhr = new XMLHttpRequest();
    xhr.open("POST", LOGIN_PATH);
    xhr.setRequestHeader("Content-Type", "application/json");
    xhr.onload = function () {
      var reply = {};
      try { reply = JSON.parse(xhr.responseText); } catch (e) { reply = {}; }
      var data = reply.data || reply;
      if (xhr.status !== 200 || reply.success === false || !data.token) {
        document.getElementById("loginError").textContent = "Login failed (" + xhr.status + ")";
        window.nbTest.loginError = xhr.status;
        return;
      }
      login.token = data.token;
      login.salt = data.salt || "";
      login.userName = data.userName || userName;
      afterLogin(data);
    };
    xhr.onerror = function () { document.getElementById("loginError").textContent = "Gateway not reachable"; };
    xhr.send(JSON.stringify({ account: userName, password: password }));
  }

  function buildButtons() {
    var box = document.getElementById("buttons");
    Object.keys(examples).forEach(function (method) {
      var b = document.createElement("button");
      b.textContent = method;
      b.id = "call-" + method;
      b.onclick = function () {
        var edit = document.getElementById("paramsEdit");
        var params;
        if (edit.value.trim()) {
          try { params = JSON.parse(edit.value); } catch (e) { show("params: " + e.message, "error"); return; }
        }
        send(method, params);
      };
      box.appendChild(b);
    });
  }

  // Hook for tests and for people at the console.
  window.nbTest = {
    send: send, sendRaw: sendRaw, logIn: logIn, examples: examples, received: received, sent: sent,
    autoAnswer: false, loginError: 0,
    ready: function () { return server !== null; },
    count: function (method) { return received.filter(function (n) { return n.method === method; }).length; },
    login: function () { return { token: login.token, salt: login.salt, userName: login.userName }; }
  };

  document.addEventListener("DOMContentLoaded", function () {
    buildButtons();
    document.getElementById("loginForm").onsubmit = function (ev) {
      ev.preventDefault();
      logIn(document.getElementById("userName").value, document.getElementById("password").value);
    };
    if (typeof QWebChannel === "undefined" || typeof qt === "undefined") {
      setBadge("bridge", "bridge: not in the client", false);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (ch) {
      server = ch.objects.server;
      if (!server) { setBadge("bridge", "bridge: no server object", false); return; }
      server.RPCNotify.connect(onNotify);
      setBadge("bridge", "bridge: connected", true);
      send("WebInited", {});
      pending.splice(0).forEach(function (t) { server.RPCCall(t); });
    });
  });
})();
