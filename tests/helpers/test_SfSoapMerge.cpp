// The merge() and convertLead() messages of the SOAP API: what the helper sends
// and how it reads the answers, including failed and foreign results.
#include "salesforce/SfSoap.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

const char kEnvelopeHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/"
    "envelope/\" xmlns=\"urn:partner.soap.sforce.com\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
const char kEnvelopeTail[] = "</soapenv:Body></soapenv:Envelope>";

std::string Answer(const std::string& inner) {
    return kEnvelopeHead + inner + kEnvelopeTail;
}

} // namespace

TEST(SoapMergeTest, RequestNamesTheMasterItsFieldsAndTheMergedRecordsInSchemaOrder) {
    SoapMergeRequest r{"Contact",
                       "003000000000001AAA",
                       {{"Title", "R&D <lead>"}, {"Phone", "+1 555"}},
                       {"003000000000002AAA", "003000000000003AAA"}};
    const std::string xml = SoapMergeEnvelope(
        "SESSION!x", {r, {"Contact", "003000000000001AAA", {}, {"003000000000004AAA"}}});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    pugi::xml_node env = doc.child("env:Envelope");
    EXPECT_STREQ(env.attribute("xmlns:ens").value(), "urn:sobject.partner.soap.sforce.com");
    EXPECT_EQ(SoapElementText(doc, "sessionId"), "SESSION!x");
    pugi::xml_node call = SoapFindElement(doc, "merge");
    ASSERT_TRUE(call);
    std::vector<std::string> order;
    pugi::xml_node first = call.first_child();
    for (pugi::xml_node part : first.children())
        order.push_back(part.name());
    EXPECT_EQ(order, (std::vector<std::string>{"urn:masterRecord", "urn:recordToMergeIds",
                                               "urn:recordToMergeIds"}));
    order.clear();
    for (pugi::xml_node part : first.child("urn:masterRecord").children())
        order.push_back(std::string(part.name()) + "=" + part.text().get());
    EXPECT_EQ(order, (std::vector<std::string>{"ens:type=Contact", "ens:Id=003000000000001AAA",
                                               "ens:Title=R&D <lead>", "ens:Phone=+1 555"}));
    EXPECT_EQ(std::distance(call.children().begin(), call.children().end()), 2);
}

TEST(SoapMergeTest, AnswersAreReadInOrderWithTheirErrorsAndMovedRecords) {
    const std::string body = Answer(
        "<mergeResponse><result><id>M1</id><mergedRecordIds>D1</mergedRecordIds>"
        "<mergedRecordIds>D2</mergedRecordIds><success>true</success>"
        "<updatedRelatedIds>00U1</updatedRelatedIds><updatedRelatedIds>00T1</updatedRelatedIds>"
        "</result><result><errors><fields>Phone</fields><message>Use one of these "
        "records?</message>"
        "<statusCode>DUPLICATES_DETECTED</statusCode></errors><errors><message>second</message>"
        "<statusCode>OTHER</statusCode></errors><id xsi:nil=\"true\"/><success>false</success>"
        "</result></mergeResponse>");
    std::vector<SoapMergeResult> results;
    ASSERT_TRUE(ParseSoapMergeAnswer(body, results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].success);
    EXPECT_EQ(results[0].id, "M1");
    EXPECT_EQ(results[0].mergedIds, (std::vector<std::string>{"D1", "D2"}));
    EXPECT_EQ(results[0].relatedIds, (std::vector<std::string>{"00U1", "00T1"}));
    EXPECT_FALSE(results[1].success);
    EXPECT_EQ(results[1].id, "");
    EXPECT_EQ(results[1].statusCode, "DUPLICATES_DETECTED");
    EXPECT_EQ(results[1].message, "Use one of these records?");

    for (const char* other : {"<undeleteResponse/>", "not xml <", ""})
        EXPECT_FALSE(ParseSoapMergeAnswer(Answer(other), results)) << other;
    EXPECT_TRUE(ParseSoapMergeAnswer(Answer("<mergeResponse/>"), results));
    EXPECT_TRUE(results.empty());
}

TEST(SoapConvertLeadTest, RequestConvertsIntoTheContactWithoutAnOpportunity) {
    const std::string xml = SoapConvertLeadEnvelope(
        "S", {{"00Q000000000001AAA", "003000000000001AAA", "001000000000001AAA", "Closed"}});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    pugi::xml_node item = SoapFindElement(doc, "leadConverts");
    ASSERT_TRUE(item);
    std::vector<std::string> parts;
    for (pugi::xml_node part : item.children())
        parts.push_back(std::string(SoapLocalName(part.name())) + "=" + part.text().get());
    EXPECT_EQ(parts, (std::vector<std::string>{
                         "accountId=001000000000001AAA", "contactId=003000000000001AAA",
                         "convertedStatus=Closed", "doNotCreateOpportunity=true",
                         "leadId=00Q000000000001AAA", "overwriteLeadSource=false",
                         "sendNotificationEmail=false"}));
}

TEST(SoapConvertLeadTest, AnswersAreReadInOrder) {
    const std::string body = Answer(
        "<convertLeadResponse><result><accountId>A</accountId><contactId>C</contactId>"
        "<leadId>L</leadId><opportunityId xsi:nil=\"true\"/><success>true</success></result>"
        "<result><accountId xsi:nil=\"true\"/><contactId xsi:nil=\"true\"/><errors>"
        "<message>invalid convertedStatus: X</message><statusCode>INVALID_STATUS</statusCode>"
        "</errors><leadId xsi:nil=\"true\"/><success>false</success></result>"
        "</convertLeadResponse>");
    std::vector<SoapLeadConvertResult> results;
    ASSERT_TRUE(ParseSoapConvertLeadAnswer(body, results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].success);
    EXPECT_EQ(results[0].leadId + results[0].contactId + results[0].accountId, "LCA");
    EXPECT_FALSE(results[1].success);
    EXPECT_EQ(results[1].statusCode, "INVALID_STATUS");
    EXPECT_EQ(results[1].message, "invalid convertedStatus: X");
    EXPECT_FALSE(ParseSoapConvertLeadAnswer(Answer("<mergeResponse/>"), results));
}
