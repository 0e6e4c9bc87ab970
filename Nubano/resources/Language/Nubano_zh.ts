<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Notice</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Application had runned!</source>
        <translation>程序已经在运行！</translation>
    </message>
    <message>
        <source>unKnow</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>are you sure to exit export?</source>
        <translation>确定要退出导出吗？</translation>
    </message>
</context>
<context>
    <name>PTZWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>云台操作</source>
        <translation>云台操作</translation>
    </message>
    <message>
        <source>方向控制</source>
        <translation>方向控制</translation>
    </message>
    <message>
        <source>焦距控制</source>
        <translation>焦距控制</translation>
    </message>
</context>
<context>
    <name>QCommonExportDlg</name>
    <message>
        <source>export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>cancal</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>esc</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>openFolder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>reExport</source>
        <translation>重新导出</translation>
    </message>
    <message>
        <source>exporting, please waite a faw minus</source>
        <translation>正在导出，请稍候……</translation>
    </message>
    <message>
        <source>export finished</source>
        <translation>导出完成</translation>
    </message>
    <message>
        <source>export error</source>
        <translation>导出失败</translation>
    </message>
</context>
<context>
    <name>CCommonExportTaskManager</name>
    <message>
        <source>Please select the path</source>
        <translation>请选择路径</translation>
    </message>
    <message>
        <source>openFile fail, QRCode download fail</source>
        <translation>打开文件失败，二维码下载失败</translation>
    </message>
    <message>
        <source>QRCode download success</source>
        <translation>二维码下载成功</translation>
    </message>
</context>
<context>
    <name>CCommonExportNetworkRequest</name>
    <message>
        <source>NoName</source>
        <translation>未命名</translation>
    </message>
</context>
<context>
    <name>CDeviceConfigure</name>
    <message>
        <source>P2P init configuration fail,please try again</source>
        <translation>P2P初始化配置失败，请重试</translation>
    </message>
    <message>
        <source>Failed to open device configuration page,please try again</source>
        <translation>打开设备配置页面失败，请重试</translation>
    </message>
</context>
</TS>
