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
</context>
<context>
    <name>CalendarWidget</name>
    <message>
        <source>open real play</source>
        <translation>实时预览</translation>
    </message>
    <message>
        <source>open previous day record</source>
        <translation>前一天录像</translation>
    </message>
    <message>
        <source>open next day record</source>
        <translation>后一天录像</translation>
    </message>
    <message>
        <source>calendar search</source>
        <translation>日历查询</translation>
    </message>
</context>
<context>
    <name>QRecordVideoPlay</name>
    <message>
        <source>No Video Record</source>
        <translation>无录像</translation>
    </message>
</context>
</TS>
