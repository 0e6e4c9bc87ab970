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
        <source>Get Nubano New ClientVersion failed!! </source>
        <translation>获取 Nubano 新版本信息失败!! </translation>
    </message>
    <message>
        <source>Update Nubano New ClientVersion failed!! </source>
        <translation>更新 Nubano 新版本失败!! </translation>
    </message>
</context>
<context>
    <name>Update::CUpdate</name>
    <message>
        <source>Notice</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Nubano</source>
        <translation>Nubano</translation>
    </message>
    <message>
        <source>Update content</source>
        <translation>更新内容</translation>
    </message>
    <message>
        <source>UnCompressing...</source>
        <translation>正在解压...</translation>
    </message>
    <message>
        <source>Finish unCompressing</source>
        <translation>解压完成</translation>
    </message>
    <message>
        <source>Be sure install now?</source>
        <translation>确定现在安装吗?</translation>
    </message>
    <message>
        <source>Be sure give up to update?</source>
        <translation>确定放弃更新吗?</translation>
    </message>
    <message>
        <source>Update failed, error Type:</source>
        <translation>更新失败，错误类型:</translation>
    </message>
    <message>
        <source>Update failed! </source>
        <translation>更新失败! </translation>
    </message>
    <message>
        <source>The package is not complete; the installer was not started. </source>
        <translation>安装包不完整，未启动安装程序。 </translation>
    </message>
    <message>
        <source>The installer could not be verified and was not started. </source>
        <translation>安装程序未通过校验，未启动。 </translation>
    </message>
    <message>
        <source>The installer could not be started. </source>
        <translation>无法启动安装程序。 </translation>
    </message>
</context>
<context>
    <name>CUpdate</name>
    <message>
        <source>CUpdate</source>
        <translation>CUpdate</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Skin</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;downloading...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;正在下载...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>最大化</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
</TS>
